// The default window icon: the executable's main icon (group 32512) at the system's large-icon
// size. The host windows carry it and the tray shows it.
#pragma once

#include "platform/windows/icon_handle.hpp"

namespace corvane::win {

inline constexpr int kMainIconResource = 32512;

// Null in a program without the resource, such as a test binary.
IconHandle load_main_icon();

}  // namespace corvane::win
