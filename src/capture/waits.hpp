// The bounded polls shared by the grab and the paste. Each one checks at once and only then
// sleeps, so a key already up or a clipboard already changed costs no poll period.
#pragma once

#include <chrono>
#include <cstdint>

#include "platform/desktop.hpp"

namespace corvane::capture_detail {

using namespace std::chrono_literals;

// The poll period: short enough that a released key or a copied selection is noticed
// within a frame, long enough not to hammer the X server or the clipboard.
inline constexpr std::chrono::milliseconds kPollPeriod = 10ms;
// The shortcut's own modifiers are usually released within a few hundred milliseconds; past
// this we copy anyway, and the chord releases Shift/Alt/Super itself.
inline constexpr std::chrono::milliseconds kModifierWait = 600ms;
// Applications answer Ctrl+C well within this; silence past it means nothing was selected.
inline constexpr std::chrono::milliseconds kClipboardChangeWait = 800ms;
// Enter (which triggered the paste) and the modifiers get this long to come up before we
// paste regardless, so a stuck key cannot hold the paste forever.
inline constexpr std::chrono::milliseconds kPasteKeyWait = 1000ms;
// A window manager hands the focus back within a frame or two; a busy machine can take a few
// hundred milliseconds. Past this the window is taken as gone or refused: the chord would
// paste into whatever else is in front.
inline constexpr std::chrono::milliseconds kFocusBound = 1000ms;
// Applications fetch a paste in a burst of requests (several text targets, or a retry);
// this much silence after the last one means the paste has landed.
inline constexpr std::chrono::milliseconds kReadQuiet = 50ms;
// A target that has not fetched the text by now is not going to (it ignored the chord, or the
// focus went elsewhere); the user's clipboard must not stay away longer than this.
inline constexpr std::chrono::milliseconds kReadBound = 3000ms;

// True when Shift, Control, Alt and both Super keys are all up.
bool modifiers_up(Keyboard& keyboard);

// Waits until the watched modifiers are up or kModifierWait has passed since start; answers
// whether they were all up when the wait ended.
bool wait_for_modifiers_released(Keyboard& keyboard, Clock& clock,
                                 std::chrono::steady_clock::time_point start);

// Waits until Enter and the modifiers are up, or kPasteKeyWait has passed.
void wait_for_paste_keys_released(Keyboard& keyboard, Clock& clock);

// Waits until window has the keyboard focus, or kFocusBound has passed; answers whether it
// has it.
bool wait_for_focus(Foreground& foreground, Clock& clock, WindowHandle window);

// Waits until the application of `window` has changed the clipboard after sequence `before`,
// or kClipboardChangeWait has passed; answers whether it did. A change made by anybody else
// (our own restore, a clipboard manager, another program) is passed over, unless the system
// cannot tell who owns the clipboard.
bool wait_for_copy_by(Clipboard& clipboard, Foreground& foreground, Clock& clock,
                      WindowHandle window, std::uint64_t before);

// After the paste chord: waits until the application in front has fetched the text written
// as `sequence` (more reads than reads_before) and then kept quiet for kReadQuiet, until the
// clipboard moves on from that write, or until kReadBound has passed.
void wait_for_paste_read(Clipboard& clipboard, Clock& clock, std::uint64_t sequence,
                         unsigned reads_before);

}  // namespace corvane::capture_detail
