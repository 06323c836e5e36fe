#include "platform/windows/hotkey_keys.hpp"

#include <utility>

namespace corvane::win {
namespace {

constexpr UINT kNoRepeat = 0x4000;

// Punctuation keys by their US-layout position, which is what the W3C code names.
// Kept by hand: a table two keys to a line reads better than one to a line.
// clang-format off
constexpr std::pair<std::string_view, UINT> kNamedKeys[] = {
    {"Backquote", VK_OEM_3},      {"Minus", VK_OEM_MINUS},
    {"Equal", VK_OEM_PLUS},       {"BracketLeft", VK_OEM_4},
    {"BracketRight", VK_OEM_6},   {"Backslash", VK_OEM_5},
    {"Semicolon", VK_OEM_1},      {"Quote", VK_OEM_7},
    {"Comma", VK_OEM_COMMA},      {"Period", VK_OEM_PERIOD},
    {"Slash", VK_OEM_2},          {"Backspace", VK_BACK},
    {"CapsLock", VK_CAPITAL},     {"Enter", VK_RETURN},
    {"Space", VK_SPACE},          {"Tab", VK_TAB},
    {"Delete", VK_DELETE},        {"End", VK_END},
    {"Home", VK_HOME},            {"Insert", VK_INSERT},
    {"PageDown", VK_NEXT},        {"PageUp", VK_PRIOR},
    {"PrintScreen", VK_SNAPSHOT}, {"ScrollLock", VK_SCROLL},
    {"NumLock", VK_NUMLOCK},      {"Pause", VK_PAUSE},
    {"Escape", VK_ESCAPE},        {"ArrowUp", VK_UP},
    {"ArrowDown", VK_DOWN},       {"ArrowLeft", VK_LEFT},
    {"ArrowRight", VK_RIGHT},     {"Numpad0", VK_NUMPAD0},
    {"Numpad1", VK_NUMPAD1},      {"Numpad2", VK_NUMPAD2},
    {"Numpad3", VK_NUMPAD3},      {"Numpad4", VK_NUMPAD4},
    {"Numpad5", VK_NUMPAD5},      {"Numpad6", VK_NUMPAD6},
    {"Numpad7", VK_NUMPAD7},      {"Numpad8", VK_NUMPAD8},
    {"Numpad9", VK_NUMPAD9},      {"NumpadAdd", VK_ADD},
    {"NumpadSubtract", VK_SUBTRACT}, {"NumpadMultiply", VK_MULTIPLY},
    {"NumpadDivide", VK_DIVIDE},  {"NumpadDecimal", VK_DECIMAL},
    // Windows has no key of its own for these two: the numpad Enter is Enter (told apart only
    // by the extended-key flag, which RegisterHotKey cannot ask for), and the numpad Equal of
    // some keyboards sends VK_OEM_NEC_EQUAL.
    {"NumpadEnter", VK_RETURN},   {"NumpadEqual", VK_OEM_NEC_EQUAL},
    {"AudioVolumeUp", VK_VOLUME_UP}, {"AudioVolumeDown", VK_VOLUME_DOWN},
    {"AudioVolumeMute", VK_VOLUME_MUTE}, {"MediaPlay", VK_PLAY},
    {"MediaPause", VK_PAUSE},     {"MediaPlayPause", VK_MEDIA_PLAY_PAUSE},
    {"MediaStop", VK_MEDIA_STOP}, {"MediaTrackNext", VK_MEDIA_NEXT_TRACK},
    {"MediaTrackPrevious", VK_MEDIA_PREV_TRACK},
};
// clang-format on

}  // namespace

std::optional<UINT> virtual_key_for_code(std::string_view code) {
  if (code.size() == 4 && code.starts_with("Key") && code[3] >= 'A' && code[3] <= 'Z') {
    return static_cast<UINT>(code[3]);  // 'A'..'Z' are their own virtual keys
  }
  if (code.size() == 6 && code.starts_with("Digit") && code[5] >= '0' && code[5] <= '9') {
    return static_cast<UINT>(code[5]);  // so are '0'..'9'
  }
  if (code.size() >= 2 && code.size() <= 3 && code[0] == 'F') {
    int number = 0;
    for (char c : code.substr(1)) {
      if (c < '0' || c > '9') return std::nullopt;
      number = number * 10 + (c - '0');
    }
    if (number >= 1 && number <= 24) return static_cast<UINT>(VK_F1 + number - 1);
    return std::nullopt;
  }
  for (const auto& [name, vk] : kNamedKeys) {
    if (name == code) return vk;
  }
  return std::nullopt;
}

UINT hotkey_modifiers(const Shortcut& shortcut) {
  UINT modifiers = kNoRepeat;
  if (shortcut.shift) modifiers |= MOD_SHIFT;
  if (shortcut.control) modifiers |= MOD_CONTROL;
  if (shortcut.alt) modifiers |= MOD_ALT;
  if (shortcut.super) modifiers |= MOD_WIN;
  return modifiers;
}

}  // namespace corvane::win
