/*
 * Checks the list of keyboard records built for a copy or paste chord. chord_inputs gets the chord
 * and a predicate that says which keys are held, so the tests fake the keyboard with a set and
 * send nothing. Each record is reduced to a key code and a direction, then compared with the whole
 * expected sequence, because order matters as much as content.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/windows/win32_keyboard.hpp"

namespace corvane::win {
namespace {

// True for 64-bit builds: 4 bytes of type, 4 of padding and a 32-byte union. SendInput fails when
// the size it is given is wrong.
static_assert(sizeof(INPUT) == 40, "SendInput is told each record is 40 bytes");

struct Key {
  WORD vk;
  bool up;
  bool operator==(const Key&) const = default;
};

// GoogleTest finds this by argument-dependent lookup, so it stays in Key's namespace; a mismatch
// then prints as "0x10 up" instead of raw bytes.
void PrintTo(const Key& key, std::ostream* out) {
  *out << std::hex << "0x" << key.vk << (key.up ? " up" : " down");
}

TEST(CtrlChordInputs, ReleasesHeldModifiersThenSendsTheChord) {
  struct Case {
    const char* name;
    ChordKey key;
    std::set<WORD> held;
    std::vector<Key> keys;
  };
  // A held modifier that the chord lacks goes up first, or it would change the chord's meaning.
  // Control belongs to the chord, so it is pressed again without a release. The set is only asked
  // through the predicate, so its order has no effect on the releases: 0x10, 0x12, 0x5B, 0x5C.
  const Case cases[] = {
      {"nothing held", ChordKey::C, {}, {{0x11, false}, {0x43, false}, {0x43, true}, {0x11, true}}},
      {"Shift still held",
       ChordKey::C,
       {kVkShift},
       {{0x10, true}, {0x11, false}, {0x43, false}, {0x43, true}, {0x11, true}}},
      {"Control held is not released first",
       ChordKey::V,
       {kVkControl},
       {{0x11, false}, {0x56, false}, {0x56, true}, {0x11, true}}},
      {"every watched modifier held, in fixed order",
       ChordKey::V,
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
        chord_inputs(KeyChord{.key = c.key}, [&](WORD vk) { return c.held.contains(vk); });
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

// A terminal's chords: Ctrl+Shift+C copies and Ctrl+Shift+V pastes without interrupting the
// program running there; Shift+Insert pastes in xterm-like ones.
TEST(ChordInputs, TerminalChordsKeepTheirShiftAndReleaseWhatTheyDoNotUse) {
  struct Case {
    const char* name;
    KeyChord chord;
    std::set<WORD> held;
    std::vector<Key> keys;
  };
  // Only modifiers outside the chord are released first. In the second case that is Alt (0x12);
  // Shift is pressed again although held, and both chord modifiers go up at the end in reverse
  // order.
  const Case cases[] = {
      {"Ctrl+Shift+C, nothing held",
       {.control = true, .shift = true, .key = ChordKey::C},
       {},
       {{0x11, false}, {0x10, false}, {0x43, false}, {0x43, true}, {0x10, true}, {0x11, true}}},
      {"Ctrl+Shift+V with the shortcut's Shift and Alt still held: Alt goes up, Shift stays",
       {.control = true, .shift = true, .key = ChordKey::V},
       {kVkShift, kVkAlt},
       {{0x12, true},
        {0x11, false},
        {0x10, false},
        {0x56, false},
        {0x56, true},
        {0x10, true},
        {0x11, true}}},
      {"Shift+Insert with Control held: Control goes up",
       {.control = false, .shift = true, .key = ChordKey::Insert},
       {kVkControl},
       {{0x11, true}, {0x10, false}, {0x2D, false}, {0x2D, true}, {0x10, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::vector<INPUT> inputs =
        chord_inputs(c.chord, [&](WORD vk) { return c.held.contains(vk); });
    std::vector<Key> keys;
    for (const INPUT& input : inputs) {
      // Tests the bit instead of comparing the whole value, since Insert's records carry the
      // extended flag as well.
      keys.push_back({input.ki.wVk, (input.ki.dwFlags & KEYEVENTF_KEYUP) != 0});
      // Only Insert is an extended key; without the flag it would be keypad 0.
      EXPECT_EQ((input.ki.dwFlags & KEYEVENTF_EXTENDEDKEY) != 0, input.ki.wVk == kVkInsert);
    }
    EXPECT_EQ(keys, c.keys);
  }
}

// Pins the named keys to the numbers that the sequences above spell out. The letters' codes equal
// their ASCII capitals, so C is 0x43.
TEST(VirtualKeys, WatchedAndChordKeys) {
  EXPECT_EQ(virtual_key(WatchedKey::Shift), 0x10);
  EXPECT_EQ(virtual_key(WatchedKey::Control), 0x11);
  EXPECT_EQ(virtual_key(WatchedKey::Alt), 0x12);
  EXPECT_EQ(virtual_key(WatchedKey::SuperLeft), 0x5B);
  EXPECT_EQ(virtual_key(WatchedKey::SuperRight), 0x5C);
  EXPECT_EQ(virtual_key(WatchedKey::Enter), 0x0D);
  EXPECT_EQ(virtual_key(ChordKey::C), 0x43);
  EXPECT_EQ(virtual_key(ChordKey::V), 0x56);
  EXPECT_EQ(virtual_key(ChordKey::Insert), 0x2D);
}

}  // namespace
}  // namespace corvane::win
