// W3C UI Events KeyboardEvent code names to X11 keysyms.
#pragma once

#include <optional>
#include <string_view>

#include <X11/X.h>

namespace corvane::x11 {

// The keysym whose key a code names on a US layout, or nothing for a code we do not grab.
// A keysym, not a keycode: the server's keymap decides which physical key carries it.
std::optional<KeySym> keysym_for_code(std::string_view code);

}  // namespace corvane::x11
