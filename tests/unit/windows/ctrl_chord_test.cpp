#include <gtest/gtest.h>

#include <set>

#include "platform/windows/keyboard_input.hpp"

namespace corvane::win {
namespace {

static_assert(sizeof(INPUT) == 40, "SendInput is told each record is 40 bytes");

struct Key {
  WORD vk;
  bool up;
  bool operator==(const Key&) const = default;
};

void PrintTo(const Key& key, std::ostream* out) {
  *out << std::hex << "0x" << key.vk << (key.up ? " up" : " down");
}

TEST(CtrlChordInputs, ReleasesHeldModifiersThenSendsTheChord) {
  struct Case {
    const char* name;
    WORD vk;
    std::set<WORD> held;
    std::vector<Key> keys;
  };
  const Case cases[] = {
      {"nothing held", kVkC, {}, {{0x11, false}, {0x43, false}, {0x43, true}, {0x11, true}}},
      {"Shift still held",
       kVkC,
       {kVkShift},
       {{0x10, true}, {0x11, false}, {0x43, false}, {0x43, true}, {0x11, true}}},
      {"Control held is not released first",
       kVkV,
       {kVkControl},
       {{0x11, false}, {0x56, false}, {0x56, true}, {0x11, true}}},
      {"every watched modifier held, in fixed order",
       kVkV,
       {kVkRightWindows, kVkLeftWindows, kVkAlt, kVkShift, kVkControl},
       {{0x10, true},
        {0x12, true},
        {0x5B, true},
        {0x5C, true},
        {0x11, false},
        {0x56, false},
        {0x56, true},
        {0x11, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<INPUT> inputs =
        ctrl_chord_inputs(c.vk, [&](WORD vk) { return c.held.contains(vk); });
    std::vector<Key> keys;
    for (const INPUT& input : inputs) {
      EXPECT_EQ(input.type, static_cast<DWORD>(INPUT_KEYBOARD));
      EXPECT_EQ(input.ki.wScan, 0);
      EXPECT_EQ(input.ki.time, 0u);
      EXPECT_EQ(input.ki.dwExtraInfo, 0u);
      EXPECT_TRUE(input.ki.dwFlags == 0 || input.ki.dwFlags == KEYEVENTF_KEYUP);
      keys.push_back({input.ki.wVk, input.ki.dwFlags == KEYEVENTF_KEYUP});
    }
    EXPECT_EQ(keys, c.keys);
  }
}

TEST(VirtualKeys, WatchedAndChordKeys) {
  EXPECT_EQ(virtual_key(WatchedKey::Shift), 0x10);
  EXPECT_EQ(virtual_key(WatchedKey::Control), 0x11);
  EXPECT_EQ(virtual_key(WatchedKey::Alt), 0x12);
  EXPECT_EQ(virtual_key(WatchedKey::SuperLeft), 0x5B);
  EXPECT_EQ(virtual_key(WatchedKey::SuperRight), 0x5C);
  EXPECT_EQ(virtual_key(WatchedKey::Enter), 0x0D);
  EXPECT_EQ(virtual_key(ChordKey::C), 0x43);
  EXPECT_EQ(virtual_key(ChordKey::V), 0x56);
}

}  // namespace
}  // namespace corvane::win
