/*
 * Checks that shortcut text is parsed into one canonical form and that malformed text is refused.
 * Two parameterized tables feed the parser: one pairs loosely spelled input with the text the
 * formatter must return, the other lists strings that must not parse. Two further tests walk the
 * key code table itself, so a newly added code is put through the parser without a row of its own.
 * The tests share no state and can run in any order.
 */
#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "core/accelerator.hpp"
#include "core/key_codes.hpp"

namespace corvane {
namespace {

struct RoundTrip {
  std::string accepted;
  // Modifiers come in the fixed order shift, control, alt, super, followed by the full key code
  // name.
  std::string canonical;
};

class AcceptedForms : public ::testing::TestWithParam<RoundTrip> {};

TEST_P(AcceptedForms, FormatCanonicallyAndParseBackToTheSameShortcut) {
  const auto& [accepted, canonical] = GetParam();
  const auto parsed = parse_accelerator(accepted);
  ASSERT_TRUE(parsed) << accepted << ": " << parsed.error();
  EXPECT_EQ(format_accelerator(*parsed), canonical);
  // Parsing the formatted text again proves that formatting loses nothing: "ctrl+Esc" becomes
  // "control+Escape", which must give a shortcut equal to the first.
  const auto again = parse_accelerator(canonical);
  ASSERT_TRUE(again);
  EXPECT_EQ(*again, *parsed);
}

// Rows cover case, aliases, modifier order, repeated modifiers and surrounding whitespace,
// including the non-ASCII spaces U+3000 and U+00A0. For example, "cmd+option+1" becomes
// "alt+super+Digit1": the aliases are resolved and alt moves ahead of super.
INSTANTIATE_TEST_SUITE_P(
    Table, AcceptedForms,
    ::testing::Values(
        RoundTrip{"ctrl+shift+k", "shift+control+KeyK"},
        RoundTrip{"shift+control+KeyK", "shift+control+KeyK"},
        RoundTrip{"shift+control+Space", "shift+control+Space"},
        RoundTrip{"CONTROL+SHIFT+SPACE", "shift+control+Space"},
        RoundTrip{" control + k ", "control+KeyK"},
        RoundTrip{"\u3000control\u00a0+\tK", "control+KeyK"},
        RoundTrip{"super+alt+control+shift+F5", "shift+control+alt+super+F5"},
        RoundTrip{"cmd+option+1", "alt+super+Digit1"}, RoundTrip{"Command+Digit0", "super+Digit0"},
        RoundTrip{"control+control+ctrl+k", "control+KeyK"}, RoundTrip{"k", "KeyK"},
        RoundTrip{"7", "Digit7"}, RoundTrip{"alt+Up", "alt+ArrowUp"},
        RoundTrip{"alt+down", "alt+ArrowDown"}, RoundTrip{"alt+Left", "alt+ArrowLeft"},
        RoundTrip{"alt+RIGHT", "alt+ArrowRight"}, RoundTrip{"ctrl+Esc", "control+Escape"},
        RoundTrip{"ctrl+Return", "control+Enter"}, RoundTrip{"ctrl+Del", "control+Delete"},
        RoundTrip{"ctrl+`", "control+Backquote"}, RoundTrip{"ctrl+-", "control+Minus"},
        RoundTrip{"ctrl+=", "control+Equal"}, RoundTrip{"ctrl+[", "control+BracketLeft"},
        RoundTrip{"ctrl+]", "control+BracketRight"}, RoundTrip{"ctrl+\\", "control+Backslash"},
        RoundTrip{"ctrl+;", "control+Semicolon"}, RoundTrip{"ctrl+'", "control+Quote"},
        RoundTrip{"ctrl+,", "control+Comma"}, RoundTrip{"ctrl+.", "control+Period"},
        RoundTrip{"ctrl+/", "control+Slash"}, RoundTrip{"ctrl+numpad0", "control+Numpad0"},
        RoundTrip{"ctrl+NumpadAdd", "control+NumpadAdd"},
        RoundTrip{"ctrl+numpadenter", "control+NumpadEnter"},
        RoundTrip{"AudioVolumeMute", "AudioVolumeMute"},
        RoundTrip{"ctrl+VolumeUp", "control+AudioVolumeUp"},
        RoundTrip{"MediaPlayPause", "MediaPlayPause"},
        RoundTrip{"ctrl+mediatracknext", "control+MediaTrackNext"}, RoundTrip{"alt+F24", "alt+F24"},
        RoundTrip{"ctrl+PageDown", "control+PageDown"},
        RoundTrip{"ctrl+PrintScreen", "control+PrintScreen"}));

class Unparsable : public ::testing::TestWithParam<std::string> {};

TEST_P(Unparsable, Fails) { EXPECT_FALSE(parse_accelerator(GetParam())) << GetParam(); }

// A repeated modifier is accepted, but a second key is not, even the same one, as in
// "control+KeyK+k". The last row passes its length, 10, because a plain literal would end at the
// NUL and merely repeat "control+".
INSTANTIATE_TEST_SUITE_P(Table, Unparsable,
                         ::testing::Values("", " ", "+", "control+", "+k", "control++k",
                                           "control+ +k", "control+KeyK+KeyJ", "k+j",
                                           "control+Hyper", "control+shift", "shift", "control+F25",
                                           "control+F0", "control+ü", "control+KeyK+k",
                                           "control+Key", "ctrl+!", "ctrl+kk", "control+Digit10",
                                           "meta+k", std::string("control+\0k", 10)));

TEST(KeyCodes, EveryAcceptedCodeRoundTripsInAnyCase) {
  for (const KeyCodeInfo& info : accepted_key_codes()) {
    const std::string canonical = "control+" + std::string(info.code);
    const auto parsed = parse_accelerator(canonical);
    ASSERT_TRUE(parsed) << info.code;
    EXPECT_EQ(format_accelerator(*parsed), canonical);
    std::string lower(info.code);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values
    // other than EOF.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    const auto lowered = parse_accelerator("ctrl+" + lower);
    ASSERT_TRUE(lowered) << lower;
    // The parser must return the table's spelling, not the lowercase one it was given.
    EXPECT_EQ(lowered->code, info.code);
  }
}

TEST(KeyCodes, CoverEveryFamilyOnceEach) {
  std::set<std::string_view> seen;
  std::map<KeyFamily, int> per_family;
  for (const KeyCodeInfo& info : accepted_key_codes()) {
    EXPECT_TRUE(seen.insert(info.code).second) << "listed twice: " << info.code;
    // Comparing addresses means the lookup must return this very entry, not an equal copy.
    EXPECT_EQ(find_key_code(info.code), &info);
    ++per_family[info.family];
  }
  // Comparing whole maps also catches a family that is missing or unexpected. Adding a key code
  // means raising its family's count here.
  const std::map<KeyFamily, int> expected = {
      {KeyFamily::Letter, 26},      {KeyFamily::Digit, 10}, {KeyFamily::Function, 24},
      {KeyFamily::Punctuation, 11}, {KeyFamily::Named, 16}, {KeyFamily::Arrow, 4},
      {KeyFamily::Numpad, 17},      {KeyFamily::Volume, 3}, {KeyFamily::Media, 6}};
  EXPECT_EQ(per_family, expected);
  // The lookup itself is case-sensitive, while the parser accepts any case.
  EXPECT_EQ(find_key_code("keyk"), nullptr) << "exact spelling only";
}

}  // namespace
}  // namespace corvane
