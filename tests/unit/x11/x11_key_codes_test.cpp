// GoogleTest first: X11's headers define None, which GoogleTest uses as a name.
#include <gtest/gtest.h>

#include <X11/XF86keysym.h>
#include <X11/keysym.h>

#include "platform/linux/x11/x11_key_codes.hpp"

#include "core/key_codes.hpp"

namespace corvane::x11 {
namespace {

TEST(X11KeyCodes, EveryAcceptedCodeHasAKeysym) {
  ASSERT_FALSE(accepted_key_codes().empty());
  for (const KeyCodeInfo& key : accepted_key_codes()) {
    EXPECT_TRUE(keysym_for_code(key.code).has_value()) << key.code;
  }
}

TEST(X11KeyCodes, KeysymsOfEachFamily) {
  // Kept by hand: a table reads better than one case to a line.
  // clang-format off
  const struct {
    const char* code;
    KeySym keysym;
  } cases[] = {
      {"KeyA", XK_a},           {"KeyZ", XK_z},
      {"Digit0", XK_0},         {"Digit9", XK_9},
      {"F1", XK_F1},            {"F24", XK_F24},
      {"Space", XK_space},      {"Quote", XK_apostrophe},
      {"Backquote", XK_grave},  {"Enter", XK_Return},
      {"PageDown", XK_Page_Down}, {"PrintScreen", XK_Print},
      {"ArrowLeft", XK_Left},   {"Numpad0", XK_KP_0},
      {"Numpad9", XK_KP_9},     {"NumpadEnter", XK_KP_Enter},
      {"NumpadDecimal", XK_KP_Decimal}, {"AudioVolumeMute", XF86XK_AudioMute},
      {"MediaTrackPrevious", XF86XK_AudioPrev},
  };
  // clang-format on
  for (const auto& c : cases) {
    EXPECT_EQ(keysym_for_code(c.code), std::optional<KeySym>(c.keysym)) << c.code;
  }
}

TEST(X11KeyCodes, NamesThatAreNotCodesHaveNone) {
  for (const char* name : {"", "Key", "Keya", "KeyAA", "F0", "F25", "F01", "Digit", "Digit10",
                           "space", "Numpad", "ShiftLeft", "k"}) {
    EXPECT_FALSE(keysym_for_code(name).has_value()) << name;
  }
}

}  // namespace
}  // namespace corvane::x11
