/*
 * Assembles the clipboard, keyboard and foreground objects for one X display. The clipboard comes
 * first, on connections of its own; a further connection is then opened, checked for XTEST and
 * shared by the other two. The first step that fails ends the build with its error text, and what
 * was already built is released on return.
 */
#include "platform/linux/x11/x11_desktop.hpp"

#include <X11/extensions/XTest.h>

#include <mutex>

#include "platform/linux/x11/x11_clipboard.hpp"
#include "platform/linux/x11/x11_foreground.hpp"
#include "platform/linux/x11/x11_keyboard.hpp"

namespace corvane::x11 {

std::expected<std::unique_ptr<Clipboard>, std::string> create_x11_clipboard(
    const char* display_name) {
  auto clipboard = X11Clipboard::create(display_name);
  if (!clipboard) return std::unexpected(clipboard.error());
  return std::unique_ptr<Clipboard>(std::move(*clipboard));
}

std::expected<X11Desktop, std::string> create_x11_desktop(const char* display_name) {
  auto clipboard = create_x11_clipboard(display_name);
  if (!clipboard) return std::unexpected(clipboard.error());
  auto opened = XConnection::open(display_name);
  if (!opened) return std::unexpected(opened.error());
  // Shared ownership, since keyboard and foreground both take it; the display closes once the last
  // holder lets go.
  std::shared_ptr<XConnection> connection = std::move(*opened);
  int event_base = 0, error_base = 0, major = 0, minor = 0;
  if (!XTestQueryExtension(connection->display(), &event_base, &error_base, &major, &minor)) {
    return std::unexpected(std::string("the X server lacks the XTEST extension"));
  }
  // Keyboard and foreground run on the grab and paste threads, possibly both at once; they
  // share one connection, so its requests are taken in turn.
  auto mutex = std::make_shared<std::mutex>();
  X11Desktop desktop;
  desktop.clipboard = std::move(*clipboard);
  desktop.keyboard = std::make_unique<X11Keyboard>(connection, mutex);
  desktop.foreground = std::make_unique<X11Foreground>(connection, mutex);
  return desktop;
}

}  // namespace corvane::x11
