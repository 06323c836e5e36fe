#include "platform/windows/message_window.hpp"

#include <utility>

namespace corvane::win {

std::expected<std::unique_ptr<MessageWindow>, std::string> MessageWindow::create(
    const std::wstring& class_name) {
  std::unique_ptr<MessageWindow> owner(new MessageWindow());
  owner->class_name_ = class_name;
  WNDCLASSEXW window_class{};
  window_class.cbSize = sizeof(window_class);
  window_class.lpfnWndProc = &MessageWindow::procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name.c_str();
  if (RegisterClassExW(&window_class) == 0 && GetLastError() != ERROR_CLASS_ALREADY_EXISTS) {
    return std::unexpected("cannot register the message window class (error " +
                           std::to_string(GetLastError()) + ")");
  }
  // A top-level window that is never shown, not a message-only one (HWND_MESSAGE): Explorer
  // announces a new taskbar by a broadcast, and broadcasts never reach message-only windows.
  // WS_EX_TOOLWINDOW keeps it out of the taskbar and Alt+Tab should anything ever show it.
  owner->window_ = CreateWindowExW(WS_EX_TOOLWINDOW, class_name.c_str(), L"", WS_POPUP, 0, 0, 0, 0,
                                   nullptr, nullptr, window_class.hInstance, owner.get());
  if (owner->window_ == nullptr) {
    return std::unexpected("cannot create the message window (error " +
                           std::to_string(GetLastError()) + ")");
  }
  // Explorer broadcasts this after a restart; tray icons must be added again then.
  owner->taskbar_created_ = RegisterWindowMessageW(L"TaskbarCreated");
  // An instance started with administrator rights would otherwise not hear it from Explorer,
  // which runs at a lower integrity level.
  ChangeWindowMessageFilterEx(owner->window_, owner->taskbar_created_, MSGFLT_ALLOW, nullptr);
  // Likewise the hand-over of a second launch without administrator rights, when this copy
  // has them: the message filter would drop it and the launch would seem to do nothing.
  ChangeWindowMessageFilterEx(owner->window_, WM_COPYDATA, MSGFLT_ALLOW, nullptr);
  return owner;
}

MessageWindow::~MessageWindow() {
  if (window_ == nullptr) return;
  // Tasks still queued would leak their closures.
  MSG message;
  while (PeekMessageW(&message, window_, kRunTaskMessage, kRunTaskMessage, PM_REMOVE)) {
    delete reinterpret_cast<std::function<void()>*>(message.lParam);
  }
  DestroyWindow(window_);
  UnregisterClassW(class_name_.c_str(), GetModuleHandleW(nullptr));
}

void MessageWindow::set_second_launch_handler(std::function<void()> handler) {
  second_launch_ = std::move(handler);
  if (second_launch_ && std::exchange(second_launch_waiting_, false)) post(second_launch_);
}

bool MessageWindow::post(std::function<void()> task) {
  auto* closure = new std::function<void()>(std::move(task));
  if (!PostMessageW(window_, kRunTaskMessage, 0, reinterpret_cast<LPARAM>(closure))) {
    delete closure;
    return false;
  }
  return true;
}

LRESULT CALLBACK MessageWindow::procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_NCCREATE) {
    auto* create = reinterpret_cast<CREATESTRUCTW*>(lparam);
    auto* owner = static_cast<MessageWindow*>(create->lpCreateParams);
    owner->window_ = window;  // messages arrive before CreateWindowExW returns
    SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(owner));
  }
  auto* self = reinterpret_cast<MessageWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
  if (self == nullptr) return DefWindowProcW(window, message, wparam, lparam);
  return self->handle_message(message, wparam, lparam);
}

LRESULT MessageWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case kRunTaskMessage: {
      std::unique_ptr<std::function<void()>> task(reinterpret_cast<std::function<void()>*>(lparam));
      (*task)();
      return 0;
    }
    case WM_HOTKEY:
      if (hotkey_) hotkey_(static_cast<int>(wparam));
      return 0;
    case kTrayCallbackMessage:
      if (tray_) tray_(LOWORD(lparam));
      return 0;
    case WM_RENDERFORMAT:
    case WM_RENDERALLFORMATS:
    case WM_DESTROYCLIPBOARD:
      if (clipboard_) clipboard_(message, wparam);
      return 0;
    case WM_CLOSE:
      // Only tools ask this never-shown window to close (taskkill, an installer replacing the
      // program): end the way "종료" does, instead of destroying the window the program runs on.
      PostQuitMessage(0);
      return 0;
    case WM_COPYDATA: {
      const auto* data = reinterpret_cast<const COPYDATASTRUCT*>(lparam);
      if (data == nullptr || data->dwData != kSecondLaunchTag) return FALSE;
      // Answer the waiting second process first; the handler may show windows.
      if (second_launch_) {
        post(second_launch_);
      } else {
        second_launch_waiting_ = true;
      }
      return TRUE;
    }
    default:
      if (message == taskbar_created_ && taskbar_created_ != 0) {
        if (taskbar_created_handler_) taskbar_created_handler_();
        return 0;
      }
      return DefWindowProcW(window_, message, wparam, lparam);
  }
}

int run_message_loop() {
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  return static_cast<int>(message.wParam);
}

bool serve_sent_messages_until(const std::function<bool()>& done, std::chrono::milliseconds bound) {
  const auto deadline = std::chrono::steady_clock::now() + bound;
  while (!done()) {
    if (std::chrono::steady_clock::now() >= deadline) return false;
    // Waits for a sent message at most 10 ms, so done() is asked again soon.
    MsgWaitForMultipleObjectsEx(0, nullptr, 10, QS_SENDMESSAGE, 0);
    MSG message;
    PeekMessageW(&message, nullptr, 0, 0, PM_NOREMOVE | PM_QS_SENDMESSAGE);
  }
  return true;
}

}  // namespace corvane::win
