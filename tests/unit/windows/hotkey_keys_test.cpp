// The hotkey table: each key code the shortcut recorder accepts, as the virtual key and the
// modifier flags RegisterHotKey takes.
#include <gtest/gtest.h>

#include <windows.h>

#include "app/shortcut_control.hpp"
#include "core/key_codes.hpp"
#include "platform/windows/hotkey_keys.hpp"

namespace corvane::win {
namespace {

TEST(HotkeyKeys, EveryAcceptedCodeHasAVirtualKey) {
  for (const KeyCodeInfo& key : accepted_key_codes()) {
    EXPECT_TRUE(virtual_key_for_code(key.code).has_value()) << key.code;
  }
}

TEST(HotkeyKeys, MapsEachFamily) {
  // Kept by hand: a table reads better than one case to a line.
  // clang-format off
  const std::pair<const char*, UINT> cases[] = {
      {"KeyA", 'A'},           {"KeyZ", 'Z'},          {"Digit0", '0'},
      {"Digit9", '9'},         {"F1", VK_F1},          {"F24", VK_F24},
      {"Space", VK_SPACE},     {"Enter", VK_RETURN},   {"Escape", VK_ESCAPE},
      {"Backquote", VK_OEM_3}, {"Minus", VK_OEM_MINUS}, {"Slash", VK_OEM_2},
      {"ArrowUp", VK_UP},      {"PageDown", VK_NEXT},  {"Numpad7", VK_NUMPAD7},
      {"NumpadAdd", VK_ADD},   {"AudioVolumeMute", VK_VOLUME_MUTE},
      {"MediaPlayPause", VK_MEDIA_PLAY_PAUSE},
  };
  // clang-format on
  for (const auto& [code, vk] : cases) EXPECT_EQ(virtual_key_for_code(code), vk) << code;
  for (const char* unknown : {"", "Key", "KeyAA", "F0", "F25", "Fn", "Digit", "Hyper"}) {
    EXPECT_EQ(virtual_key_for_code(unknown), std::nullopt) << unknown;
  }
}

TEST(HotkeyKeys, ModifiersAlwaysAskForNoRepeat) {
  EXPECT_EQ(hotkey_modifiers(Shortcut{true, true, false, false, "Space"}),
            static_cast<UINT>(MOD_SHIFT | MOD_CONTROL | 0x4000));
  EXPECT_EQ(hotkey_modifiers(Shortcut{false, false, true, true, "KeyK"}),
            static_cast<UINT>(MOD_ALT | MOD_WIN | 0x4000));
}

}  // namespace
}  // namespace corvane::win
