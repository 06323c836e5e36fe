// Every key a global shortcut may use, by its W3C UI Events KeyboardEvent code name. The
// accelerator parser accepts exactly these; each platform's shortcut service maps every one of
// them to its own key (an X11 keysym, a Win32 virtual key) and tests that none is missing.
#pragma once

#include <span>
#include <string_view>

namespace corvane {

enum class KeyFamily {
  Letter,       // KeyA … KeyZ
  Digit,        // Digit0 … Digit9
  Function,     // F1 … F24
  Punctuation,  // Backquote, Minus, Equal, brackets, Backslash, Semicolon, Quote, Comma, …
  Named,        // Backspace, Enter, Space, Tab, Escape, Home, PageUp, PrintScreen, …
  Arrow,        // ArrowUp, ArrowDown, ArrowLeft, ArrowRight
  Numpad,       // Numpad0 … Numpad9, NumpadAdd, NumpadEnter, …
  Volume,       // AudioVolumeUp, AudioVolumeDown, AudioVolumeMute
  Media,        // MediaPlay, MediaPause, MediaPlayPause, MediaStop, MediaTrackNext, …
};

struct KeyCodeInfo {
  std::string_view code;
  KeyFamily family;
};

// All accepted codes, each once.
std::span<const KeyCodeInfo> accepted_key_codes();

// The accepted code spelled exactly so, or nullptr.
const KeyCodeInfo* find_key_code(std::string_view code);

// The code a key token stands for: a code name in any letter case, or a short form (a single
// letter, digit or punctuation character; names such as "Up", "Esc", "Del"). nullptr otherwise.
const KeyCodeInfo* resolve_key_token(std::string_view token);

}  // namespace corvane
