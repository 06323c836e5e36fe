// The active window as the window manager sees it, and what we need to know about it.
#pragma once

#include <memory>
#include <mutex>

#include "platform/desktop.hpp"
#include "platform/linux/x11/x11_connection.hpp"

namespace corvane::x11 {

class X11Foreground final : public Foreground {
 public:
  X11Foreground(std::shared_ptr<XConnection> connection, std::shared_ptr<std::mutex> mutex);
  WindowHandle current() override;
  bool is_own(WindowHandle window) override;
  bool exists(WindowHandle window) override;
  void activate(WindowHandle window) override;
  std::string app_name() override;
  std::string window_class(WindowHandle window) override;
  bool has_focus(WindowHandle window) override;
  std::optional<bool> owns_clipboard(WindowHandle window) override;
  std::optional<std::string> clipboard_format(std::string_view name) override;

 private:
  std::optional<unsigned long> window_pid(Window window);
  std::shared_ptr<XConnection> connection_;
  std::shared_ptr<std::mutex> mutex_;
};

// The window in front: the active one as the window manager says, or without an EWMH window
// manager the input focus climbed to its application's top-level window; None when there is
// none. Whoever shares the connection holds its lock.
Window front_window(XConnection& connection);

// The executable's file name of a process, or "pid:N" when /proc does not say.
std::string process_name(unsigned long pid);

}  // namespace corvane::x11
