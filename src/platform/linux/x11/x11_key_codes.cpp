#include "platform/linux/x11/x11_key_codes.hpp"

#include <array>
#include <utility>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

namespace corvane::x11 {
namespace {

struct Named {
  std::string_view code;
  KeySym keysym;
};

// The unshifted keysym of each key: with Shift held the server still reports the same keycode,
// and the grab is by keycode.
// Kept by hand: a table two keys to a line reads better than one to a line.
// clang-format off
constexpr std::array kNamedKeys{
    Named{"Backquote", XK_grave},        Named{"Minus", XK_minus},
    Named{"Equal", XK_equal},            Named{"BracketLeft", XK_bracketleft},
    Named{"BracketRight", XK_bracketright}, Named{"Backslash", XK_backslash},
    Named{"Semicolon", XK_semicolon},    Named{"Quote", XK_apostrophe},
    Named{"Comma", XK_comma},            Named{"Period", XK_period},
    Named{"Slash", XK_slash},            Named{"Backspace", XK_BackSpace},
    Named{"CapsLock", XK_Caps_Lock},     Named{"Enter", XK_Return},
    Named{"Space", XK_space},            Named{"Tab", XK_Tab},
    Named{"Delete", XK_Delete},          Named{"End", XK_End},
    Named{"Home", XK_Home},              Named{"Insert", XK_Insert},
    Named{"PageDown", XK_Page_Down},     Named{"PageUp", XK_Page_Up},
    Named{"PrintScreen", XK_Print},      Named{"ScrollLock", XK_Scroll_Lock},
    Named{"NumLock", XK_Num_Lock},       Named{"Pause", XK_Pause},
    Named{"Escape", XK_Escape},          Named{"ArrowUp", XK_Up},
    Named{"ArrowDown", XK_Down},         Named{"ArrowLeft", XK_Left},
    Named{"ArrowRight", XK_Right},
    // The keypad by its Num Lock-on keysyms; each lives on the keypad key's own keycode.
    Named{"NumpadAdd", XK_KP_Add},       Named{"NumpadSubtract", XK_KP_Subtract},
    Named{"NumpadMultiply", XK_KP_Multiply}, Named{"NumpadDivide", XK_KP_Divide},
    Named{"NumpadDecimal", XK_KP_Decimal}, Named{"NumpadEnter", XK_KP_Enter},
    Named{"NumpadEqual", XK_KP_Equal},
    // Volume and media keys carry XFree86 keysyms.
    Named{"AudioVolumeUp", XF86XK_AudioRaiseVolume},
    Named{"AudioVolumeDown", XF86XK_AudioLowerVolume},
    Named{"AudioVolumeMute", XF86XK_AudioMute},
    Named{"MediaPlay", XF86XK_AudioPlay},  Named{"MediaPause", XF86XK_AudioPause},
    Named{"MediaPlayPause", XF86XK_AudioPlay}, Named{"MediaStop", XF86XK_AudioStop},
    Named{"MediaTrackNext", XF86XK_AudioNext}, Named{"MediaTrackPrevious", XF86XK_AudioPrev},
};
// clang-format on

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// "F1".."F24" → 1..24.
std::optional<int> function_key_number(std::string_view code) {
  if (code.size() < 2 || code.size() > 3 || code[0] != 'F') return std::nullopt;
  int number = 0;
  for (char c : code.substr(1)) {
    if (!is_digit(c)) return std::nullopt;
    number = number * 10 + (c - '0');
  }
  if (code[1] == '0' || number < 1 || number > 24) return std::nullopt;
  return number;
}

}  // namespace

std::optional<KeySym> keysym_for_code(std::string_view code) {
  if (code.size() == 4 && code.substr(0, 3) == "Key" && code[3] >= 'A' && code[3] <= 'Z') {
    return XK_a + (code[3] - 'A');
  }
  if (code.size() == 6 && code.substr(0, 5) == "Digit" && is_digit(code[5])) {
    return XK_0 + (code[5] - '0');
  }
  if (code.size() == 7 && code.substr(0, 6) == "Numpad" && is_digit(code[6])) {
    return XK_KP_0 + (code[6] - '0');
  }
  if (const auto number = function_key_number(code)) return XK_F1 + (*number - 1);
  for (const auto& named : kNamedKeys) {
    if (named.code == code) return named.keysym;
  }
  return std::nullopt;
}

}  // namespace corvane::x11
