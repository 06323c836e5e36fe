// The notification-area icon and its menu, on the program's message window: tooltip "누리결",
// the default window icon (or the embedded fallback image), the menu on a right click only, the
// left click (button up) reported to the application, and the icon added again whenever the taskbar
// is re-created (Explorer restarted).
#pragma once

#include <windows.h>
// After windows.h, which it needs.
#include <shellapi.h>

#include <expected>
#include <functional>
#include <span>
#include <string>
#include <vector>

#include "platform/desktop.hpp"
#include "platform/windows/icon_handle.hpp"
#include "platform/windows/message_window.hpp"

namespace corvane::win {

inline constexpr UINT kTrayIconId = 1;

// One Shell_NotifyIconW call. The program uses the system's; a test watches the calls.
using NotifyIconFunction = std::function<bool(DWORD message, NOTIFYICONDATAW& data)>;
bool system_notify_icon(DWORD message, NOTIFYICONDATAW& data);

// The tray's image: the fallback PNG is decoded every time, so a broken one is found at every start
// and not only on a system where the default window icon is missing; the default window icon
// (may be null) is used when there is one, else the decoded fallback. A fallback that does not
// decode is an error.
std::expected<IconHandle, std::string> choose_tray_image(
    IconHandle default_icon, std::span<const unsigned char> fallback_png);

class TrayIcon {
 public:
  // fallback_png must outlive build().
  TrayIcon(MessageWindow& window, std::span<const unsigned char> fallback_png,
           NotifyIconFunction notify = system_notify_icon);
  ~TrayIcon();  // removes the icon
  TrayIcon(const TrayIcon&) = delete;
  TrayIcon& operator=(const TrayIcon&) = delete;

  // Adds the icon for menu; from then on the window reports its mouse events and the
  // taskbar's re-creation here. Fails only when the fallback image does not decode: an icon the
  // system will not take yet (no taskbar at log-on) is added when the taskbar is created, or
  // by a retry every kAddRetryMs, kAddRetries times.
  std::expected<void, std::string> build(const std::vector<TrayItem>& menu,
                                         TrayCallbacks callbacks);
  // The mark the menu shows for a check item from now on.
  void set_checked(const std::string& id, bool checked);

  // A minute of retries covers a taskbar that is slow at log-on; later, its TaskbarCreated
  // broadcast still brings the icon.
  static constexpr UINT kAddRetryMs = 2000;
  static constexpr int kAddRetries = 30;

 private:
  bool add();
  void stop_retrying();
  void on_mouse(UINT mouse_message);
  void show_menu();

  MessageWindow& window_;
  std::span<const unsigned char> fallback_png_;
  NotifyIconFunction notify_;
  IconHandle image_;  // kept for adding the icon again to a new taskbar
  std::vector<TrayItem> menu_;
  std::vector<bool> checked_;
  TrayCallbacks callbacks_;
  bool added_ = false;
  int retries_left_ = 0;
  bool retrying_ = false;  // the retry timer is set
};

}  // namespace corvane::win
