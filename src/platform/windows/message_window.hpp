// The program's message window, a top-level window that is never shown: the UI thread's task
// queue (a task is posted to it and runs in the message loop), the target of global hotkeys,
// the tray icon's callback window (which must hear the taskbar's re-creation, a broadcast) and
// the window a second launch finds and hands over to.
#pragma once

#include <windows.h>

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>

namespace corvane::win {

inline constexpr UINT kRunTaskMessage = WM_APP + 1;
inline constexpr UINT kTrayCallbackMessage = WM_APP + 2;
// WM_COPYDATA tag of a second launch's hand-over.
inline constexpr ULONG_PTR kSecondLaunchTag = 0x436F7276;  // "Corv"

class MessageWindow {
 public:
  // class_name identifies the running instance for a second launch.
  static std::expected<std::unique_ptr<MessageWindow>, std::string> create(
      const std::wstring& class_name);
  ~MessageWindow();
  MessageWindow(const MessageWindow&) = delete;
  MessageWindow& operator=(const MessageWindow&) = delete;

  HWND handle() const { return window_; }
  // Each runs on the window's thread.
  void set_hotkey_handler(std::function<void(int hotkey_id)> handler) {
    hotkey_ = std::move(handler);
  }
  // The tray icon's callback: the mouse message (WM_LBUTTONUP, WM_RBUTTONUP, ...).
  void set_tray_handler(std::function<void(UINT mouse_message)> handler) {
    tray_ = std::move(handler);
  }
  // Explorer restarted: tray icons must be added again.
  void set_taskbar_created_handler(std::function<void()> handler) {
    taskbar_created_handler_ = std::move(handler);
  }
  // A hand-over that arrived before there was a handler (a launch during our start-up) is
  // kept and reaches the handler once it is set, from the message loop.
  void set_second_launch_handler(std::function<void()> handler);
  // What the system asks of the clipboard's owner: WM_RENDERFORMAT (with the format),
  // WM_RENDERALLFORMATS and WM_DESTROYCLIPBOARD.
  void set_clipboard_handler(std::function<void(UINT message, WPARAM format)> handler) {
    clipboard_ = std::move(handler);
  }
  // Runs task on the window's thread, after everything posted before it. Any thread; false
  // when the window is gone.
  bool post(std::function<void()> task);

 private:
  MessageWindow() = default;
  static LRESULT CALLBACK procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam);
  LRESULT handle_message(UINT message, WPARAM wparam, LPARAM lparam);

  HWND window_ = nullptr;
  std::wstring class_name_;
  UINT taskbar_created_ = 0;
  std::function<void(int)> hotkey_;
  std::function<void(UINT)> tray_;
  std::function<void()> taskbar_created_handler_;
  std::function<void()> second_launch_;
  std::function<void(UINT, WPARAM)> clipboard_;
  bool second_launch_waiting_ = false;
};

// Runs the thread's message loop until WM_QUIT; its exit code.
int run_message_loop();

// After the loop: answers only what other threads send this thread's windows (the clipboard's
// owner renders a paste's text and hears the clipboard emptied), leaving posted messages
// alone, until done() or the bound; whether done() came true.
bool serve_sent_messages_until(const std::function<bool()>& done, std::chrono::milliseconds bound);

}  // namespace corvane::win
