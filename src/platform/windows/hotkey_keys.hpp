// W3C key code names of the accepted shortcut keys → Win32 virtual-key codes, and the modifier
// flags of RegisterHotKey.
#pragma once

#include <windows.h>

#include <optional>
#include <string_view>

#include "core/accelerator.hpp"

namespace corvane::win {

// The virtual key of an accepted code name ("KeyK" → 0x4B), or nothing for an unknown name.
std::optional<UINT> virtual_key_for_code(std::string_view code);

// MOD_SHIFT/CONTROL/ALT/WIN of the shortcut plus MOD_NOREPEAT (0x4000), so holding the chord
// down reports one press.
UINT hotkey_modifiers(const Shortcut& shortcut);

}  // namespace corvane::win
