/*
 * Holds the table of accepted keys and finds entries in it by exact code, by case-insensitive name
 * or by the short forms people type. resolve_key_token is the lenient entry point: it treats a
 * single character by position or punctuation lookup, and a longer token as a code name first and
 * an alias second. find_key_code is the strict one, and aliases and punctuation pass through it to
 * reach their table entry. Results point into constant static data, so they stay valid for the
 * whole run and nobody frees them; a null pointer means no match.
 */
#include "core/key_codes.hpp"

#include <array>
#include <cstddef>

namespace corvane {
namespace {

using F = KeyFamily;

// The order of the first 36 entries matters. resolve_key_token computes positions 0 to 25 for A to
// Z and 26 to 35 for 0 to 9, so an entry inserted before or among them would make those tokens
// resolve to the wrong keys. Later entries are found by searching, and new ones can go there.
constexpr std::array kCodes = {
    KeyCodeInfo{"KeyA", F::Letter},
    KeyCodeInfo{"KeyB", F::Letter},
    KeyCodeInfo{"KeyC", F::Letter},
    KeyCodeInfo{"KeyD", F::Letter},
    KeyCodeInfo{"KeyE", F::Letter},
    KeyCodeInfo{"KeyF", F::Letter},
    KeyCodeInfo{"KeyG", F::Letter},
    KeyCodeInfo{"KeyH", F::Letter},
    KeyCodeInfo{"KeyI", F::Letter},
    KeyCodeInfo{"KeyJ", F::Letter},
    KeyCodeInfo{"KeyK", F::Letter},
    KeyCodeInfo{"KeyL", F::Letter},
    KeyCodeInfo{"KeyM", F::Letter},
    KeyCodeInfo{"KeyN", F::Letter},
    KeyCodeInfo{"KeyO", F::Letter},
    KeyCodeInfo{"KeyP", F::Letter},
    KeyCodeInfo{"KeyQ", F::Letter},
    KeyCodeInfo{"KeyR", F::Letter},
    KeyCodeInfo{"KeyS", F::Letter},
    KeyCodeInfo{"KeyT", F::Letter},
    KeyCodeInfo{"KeyU", F::Letter},
    KeyCodeInfo{"KeyV", F::Letter},
    KeyCodeInfo{"KeyW", F::Letter},
    KeyCodeInfo{"KeyX", F::Letter},
    KeyCodeInfo{"KeyY", F::Letter},
    KeyCodeInfo{"KeyZ", F::Letter},

    KeyCodeInfo{"Digit0", F::Digit},
    KeyCodeInfo{"Digit1", F::Digit},
    KeyCodeInfo{"Digit2", F::Digit},
    KeyCodeInfo{"Digit3", F::Digit},
    KeyCodeInfo{"Digit4", F::Digit},
    KeyCodeInfo{"Digit5", F::Digit},
    KeyCodeInfo{"Digit6", F::Digit},
    KeyCodeInfo{"Digit7", F::Digit},
    KeyCodeInfo{"Digit8", F::Digit},
    KeyCodeInfo{"Digit9", F::Digit},

    KeyCodeInfo{"F1", F::Function},
    KeyCodeInfo{"F2", F::Function},
    KeyCodeInfo{"F3", F::Function},
    KeyCodeInfo{"F4", F::Function},
    KeyCodeInfo{"F5", F::Function},
    KeyCodeInfo{"F6", F::Function},
    KeyCodeInfo{"F7", F::Function},
    KeyCodeInfo{"F8", F::Function},
    KeyCodeInfo{"F9", F::Function},
    KeyCodeInfo{"F10", F::Function},
    KeyCodeInfo{"F11", F::Function},
    KeyCodeInfo{"F12", F::Function},
    KeyCodeInfo{"F13", F::Function},
    KeyCodeInfo{"F14", F::Function},
    KeyCodeInfo{"F15", F::Function},
    KeyCodeInfo{"F16", F::Function},
    KeyCodeInfo{"F17", F::Function},
    KeyCodeInfo{"F18", F::Function},
    KeyCodeInfo{"F19", F::Function},
    KeyCodeInfo{"F20", F::Function},
    KeyCodeInfo{"F21", F::Function},
    KeyCodeInfo{"F22", F::Function},
    KeyCodeInfo{"F23", F::Function},
    KeyCodeInfo{"F24", F::Function},

    KeyCodeInfo{"Backquote", F::Punctuation},
    KeyCodeInfo{"Minus", F::Punctuation},
    KeyCodeInfo{"Equal", F::Punctuation},
    KeyCodeInfo{"BracketLeft", F::Punctuation},
    KeyCodeInfo{"BracketRight", F::Punctuation},
    KeyCodeInfo{"Backslash", F::Punctuation},
    KeyCodeInfo{"Semicolon", F::Punctuation},
    KeyCodeInfo{"Quote", F::Punctuation},
    KeyCodeInfo{"Comma", F::Punctuation},
    KeyCodeInfo{"Period", F::Punctuation},
    KeyCodeInfo{"Slash", F::Punctuation},

    KeyCodeInfo{"Backspace", F::Named},
    KeyCodeInfo{"CapsLock", F::Named},
    KeyCodeInfo{"Enter", F::Named},
    KeyCodeInfo{"Space", F::Named},
    KeyCodeInfo{"Tab", F::Named},
    KeyCodeInfo{"Delete", F::Named},
    KeyCodeInfo{"End", F::Named},
    KeyCodeInfo{"Home", F::Named},
    KeyCodeInfo{"Insert", F::Named},
    KeyCodeInfo{"PageDown", F::Named},
    KeyCodeInfo{"PageUp", F::Named},
    KeyCodeInfo{"PrintScreen", F::Named},
    KeyCodeInfo{"ScrollLock", F::Named},
    KeyCodeInfo{"NumLock", F::Named},
    KeyCodeInfo{"Pause", F::Named},
    KeyCodeInfo{"Escape", F::Named},

    KeyCodeInfo{"ArrowUp", F::Arrow},
    KeyCodeInfo{"ArrowDown", F::Arrow},
    KeyCodeInfo{"ArrowLeft", F::Arrow},
    KeyCodeInfo{"ArrowRight", F::Arrow},

    KeyCodeInfo{"Numpad0", F::Numpad},
    KeyCodeInfo{"Numpad1", F::Numpad},
    KeyCodeInfo{"Numpad2", F::Numpad},
    KeyCodeInfo{"Numpad3", F::Numpad},
    KeyCodeInfo{"Numpad4", F::Numpad},
    KeyCodeInfo{"Numpad5", F::Numpad},
    KeyCodeInfo{"Numpad6", F::Numpad},
    KeyCodeInfo{"Numpad7", F::Numpad},
    KeyCodeInfo{"Numpad8", F::Numpad},
    KeyCodeInfo{"Numpad9", F::Numpad},
    KeyCodeInfo{"NumpadAdd", F::Numpad},
    KeyCodeInfo{"NumpadSubtract", F::Numpad},
    KeyCodeInfo{"NumpadMultiply", F::Numpad},
    KeyCodeInfo{"NumpadDivide", F::Numpad},
    KeyCodeInfo{"NumpadDecimal", F::Numpad},
    KeyCodeInfo{"NumpadEnter", F::Numpad},
    KeyCodeInfo{"NumpadEqual", F::Numpad},

    KeyCodeInfo{"AudioVolumeUp", F::Volume},
    KeyCodeInfo{"AudioVolumeDown", F::Volume},
    KeyCodeInfo{"AudioVolumeMute", F::Volume},

    KeyCodeInfo{"MediaPlay", F::Media},
    KeyCodeInfo{"MediaPause", F::Media},
    KeyCodeInfo{"MediaPlayPause", F::Media},
    KeyCodeInfo{"MediaStop", F::Media},
    KeyCodeInfo{"MediaTrackNext", F::Media},
    KeyCodeInfo{"MediaTrackPrevious", F::Media},
};

// Short names people write for keys whose code name is longer. Matched without regard to case.
struct Alias {
  std::string_view name;
  // Must match a table code exactly, capitals included, because it is looked up with
  // find_key_code; a misspelt code would make the alias resolve to null.
  std::string_view code;
};
// Consulted after the code names, so an alias can't redirect a token that already spells a code.
constexpr std::array kAliases = {
    Alias{"up", "ArrowUp"},
    Alias{"down", "ArrowDown"},
    Alias{"left", "ArrowLeft"},
    Alias{"right", "ArrowRight"},
    Alias{"esc", "Escape"},
    Alias{"return", "Enter"},
    Alias{"del", "Delete"},
    Alias{"ins", "Insert"},
    Alias{"pgup", "PageUp"},
    Alias{"pgdn", "PageDown"},
    Alias{"prtsc", "PrintScreen"},
    Alias{"volumeup", "AudioVolumeUp"},
    Alias{"volumedown", "AudioVolumeDown"},
    Alias{"volumemute", "AudioVolumeMute"},
    Alias{"numpadplus", "NumpadAdd"},
    Alias{"numpadminus", "NumpadSubtract"},
    Alias{"numpadstar", "NumpadMultiply"},
    Alias{"numpadslash", "NumpadDivide"},
    Alias{"numpaddot", "NumpadDecimal"},
    Alias{"mediaplaypause", "MediaPlayPause"},
    Alias{"medianexttrack", "MediaTrackNext"},
    Alias{"mediaprevioustrack", "MediaTrackPrevious"},
};

// The character on the unshifted key of a US layout, which is how the key is usually named.
struct CharKey {
  char character;
  std::string_view code;
};
// Shifted characters have no entry: '?' is rejected although '/' resolves to Slash.
constexpr std::array kPunctuation = {
    CharKey{'`', "Backquote"},   CharKey{'-', "Minus"},        CharKey{'=', "Equal"},
    CharKey{'[', "BracketLeft"}, CharKey{']', "BracketRight"}, CharKey{'\\', "Backslash"},
    CharKey{';', "Semicolon"},   CharKey{'\'', "Quote"},       CharKey{',', "Comma"},
    CharKey{'.', "Period"},      CharKey{'/', "Slash"},
};

// Changes ASCII capitals and leaves other bytes alone. Unlike std::tolower it doesn't depend on
// the locale, and a negative char is no problem.
char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  // Besides ruling out partial matches such as "page" for "PageUp", the equal lengths keep b[i]
  // within bounds.
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// For text typed by people; codes that are already in table spelling go through find_key_code.
const KeyCodeInfo* find_ignoring_case(std::string_view name) {
  for (const auto& info : kCodes) {
    // The loop variable is a reference, so this is the address of the table entry and not of a
    // temporary copy.
    if (equals_ignoring_case(info.code, name)) return &info;
  }
  return nullptr;
}

}  // namespace

// The span covers the static table itself, in table order, and remains valid after the call.
std::span<const KeyCodeInfo> accepted_key_codes() { return kCodes; }

// Compares case-sensitively: "KeyK" is found, "keyk" is not.
const KeyCodeInfo* find_key_code(std::string_view code) {
  for (const auto& info : kCodes) {
    if (info.code == code) return &info;
  }
  return nullptr;
}

// An empty token passes through both searches and ends as null, since no code or alias is empty.
const KeyCodeInfo* resolve_key_token(std::string_view token) {
  // One-character tokens are settled entirely in this branch, so "f" means KeyF, while "f5" goes
  // on to the name search and finds F5.
  if (token.size() == 1) {
    const char c = lower(token[0]);
    // 'c' - 'a' is 2, the position of KeyC. A capital has been folded just before, so "C" gives
    // the same key and doesn't imply shift.
    if (c >= 'a' && c <= 'z') return &kCodes[static_cast<std::size_t>(c - 'a')];
    // The 26 skips the letters: "7" gives 26 + 7 = 33, the position of Digit7.
    if (c >= '0' && c <= '9') return &kCodes[26 + static_cast<std::size_t>(c - '0')];
    for (const auto& key : kPunctuation) {
      if (key.character == c) return find_key_code(key.code);
    }
    // Reached for characters such as '+' or '!'. A non-ASCII letter in UTF-8 takes several bytes,
    // so it misses this branch and fails in the searches below.
    return nullptr;
  }
  // Full code names work in any case here, for example "keyk" or "ARROWUP".
  if (const auto* info = find_ignoring_case(token)) return info;
  for (const auto& alias : kAliases) {
    // "PgUp" matches the alias "pgup" and returns the PageUp entry, so callers get the table's
    // code and not the short name.
    if (equals_ignoring_case(alias.name, token)) return find_key_code(alias.code);
  }
  return nullptr;
}

}  // namespace corvane
