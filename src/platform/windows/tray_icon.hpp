// The notification-area icon and its menu, on the program's message window: tooltip "누리결",
// the main icon, the menu on a right click only, the left click (button up) reported to the
// application, and the icon added again whenever the taskbar is re-created (Explorer restarted).
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <expected>
#include <functional>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/windows/message_window.hpp"

namespace corvane::win {

inline constexpr UINT kTrayIconId = 1;

// One Shell_NotifyIconW call. The program uses the system's; a test watches the calls.
using NotifyIconFunction = std::function<bool(DWORD message, NOTIFYICONDATAW& data)>;
bool system_notify_icon(DWORD message, NOTIFYICONDATAW& data);

class TrayIcon {
 public:
  explicit TrayIcon(MessageWindow& window, NotifyIconFunction notify = system_notify_icon);
  ~TrayIcon();  // removes the icon
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Adds the icon for menu; from then on the window reports its mouse events and the
  // taskbar's re-creation here. Fails when the icon cannot be added.
  std::expected<void, std::string> build(const std::vector<TrayItem>& menu,
                                         TrayCallbacks callbacks);

 private:
  bool add();
  void on_mouse(UINT mouse_message);
  void show_menu();

  MessageWindow& window_;
  NotifyIconFunction notify_;
  std::vector<TrayItem> menu_;
  std::vector<bool> checked_;
  TrayCallbacks callbacks_;
  bool added_ = false;
};

}  // namespace corvane::win
