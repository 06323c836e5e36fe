// Watched keys and the synthetic key chords of the Windows build.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <vector>

#include "platform/desktop.hpp"

namespace corvane::win {

inline constexpr WORD kVkEnter = 0x0D;
inline constexpr WORD kVkShift = 0x10;
inline constexpr WORD kVkControl = 0x11;
inline constexpr WORD kVkAlt = 0x12;
inline constexpr WORD kVkLeftWindows = 0x5B;
inline constexpr WORD kVkRightWindows = 0x5C;
inline constexpr WORD kVkC = 0x43;
inline constexpr WORD kVkV = 0x56;
inline constexpr WORD kVkInsert = 0x2D;

WORD virtual_key(WatchedKey key);
WORD virtual_key(ChordKey key);

// The keyboard INPUT records of a chord: a key-up for each of Shift, Control, Alt and both
// Windows keys that key_down reports held and the chord does not use, then the chord's
// modifiers down (Control, then Shift), the key down and up, the modifiers up in reverse.
// Scan code, time and extra information are 0; Insert is flagged as an extended key.
std::vector<INPUT> chord_inputs(KeyChord chord, const std::function<bool(WORD vk)>& key_down);

// The physical key state right now (GetAsyncKeyState).
bool is_key_down(WORD vk);

std::unique_ptr<Keyboard> create_win32_keyboard();

}  // namespace corvane::win
