// The program's message window and its clipboard, on a thread that pumps messages as the
// program's UI thread does; whoever holds it pastes and grabs from its own thread, as the
// program's workers do. Shared by the Wine tests and the clipboard-cycle bench.
#pragma once

#include <windows.h>

#include <functional>
#include <future>
#include <memory>
#include <thread>

#include "platform/windows/message_window.hpp"
#include "platform/windows/win32_clipboard.hpp"

namespace corvane::win {

class OwnerThread {
 public:
  explicit OwnerThread(const wchar_t* window_class = L"CorvaneClipboardOwnerTest") {
    std::promise<void> ready;
    thread_ = std::thread([this, &ready, window_class] {
      auto window = MessageWindow::create(window_class);
      if (window) {
        window_ = std::move(*window);
        clipboard_ = create_win32_clipboard(*window_, system_clock());
      }
      ready.set_value();
      if (!window_) return;
      run_message_loop();
      if (after_loop) after_loop();
      // The clipboard goes first, as in the program: the window outlives it.
      clipboard_.reset();
      window_.reset();
    });
    ready.get_future().wait();
  }
  ~OwnerThread() { stop(); }
  OwnerThread(const OwnerThread&) = delete;
  OwnerThread& operator=(const OwnerThread&) = delete;

  bool started() const { return clipboard_ != nullptr; }
  // Runs on the thread once its loop has ended, as the program's leaving does.
  std::function<void()> after_loop;
  Win32Clipboard& clipboard() { return *clipboard_; }
  HWND window() const { return window_->handle(); }
  // Ends the loop and destroys the clipboard and then the window, as a quitting program does.
  void stop() {
    if (!thread_.joinable()) return;
    if (window_) window_->post([] { PostQuitMessage(0); });
    thread_.join();
  }

 private:
  std::unique_ptr<MessageWindow> window_;
  std::unique_ptr<Win32Clipboard> clipboard_;
  std::thread thread_;
};

}  // namespace corvane::win
