// The X11 side of the capture seams, for the Linux backend's main:
//
//   auto desktop = corvane::x11::create_x11_desktop();
//   desktop->clipboard / desktop->keyboard / desktop->foreground
//
// The clipboard runs on its own X connection and thread and serves what we put on it for
// as long as the returned object lives, so keep it alive until the program exits.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/desktop.hpp"

namespace corvane::x11 {

struct X11Desktop {
  std::unique_ptr<Clipboard> clipboard;
  std::unique_ptr<Keyboard> keyboard;
  std::unique_ptr<Foreground> foreground;
};

// display_name nullptr: $DISPLAY. Fails when the display cannot be opened or lacks the
// XFIXES or XTEST extension.
std::expected<X11Desktop, std::string> create_x11_desktop(const char* display_name = nullptr);

// The clipboard alone, on a connection of its own (tests use a second one as "another
// application").
std::expected<std::unique_ptr<Clipboard>, std::string> create_x11_clipboard(
    const char* display_name = nullptr);

}  // namespace corvane::x11
