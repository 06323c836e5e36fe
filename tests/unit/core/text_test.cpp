/*
 * Checks text helpers that trim, count, validate and convert UTF-8 and UTF-16, mostly through
 * tables of named cases that pair input bytes with the exact result. The thread through them is
 * how ill-formed input is treated: each maximal broken piece becomes one U+FFFD, and counting,
 * converting and sanitizing must agree on where such a piece ends. The last test sends every
 * scalar value through both conversions, which covers the valid range that the tables only sample.
 */
#include "core/text.hpp"

#include <gtest/gtest.h>

#include <ostream>
#include <string>
#include <string_view>

namespace corvane {
namespace {

using namespace std::string_literals;

struct TrimCase {
  // Used as the generated test's name, so it must be unique within its table.
  std::string name;
  std::string input;
  std::string trimmed;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const TrimCase& c, std::ostream* out) { *out << c.name; }

class TrimTest : public testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, TrimsWhiteSpaceAtBothEndsOnly) {
  const TrimCase& c = GetParam();
  EXPECT_EQ(trim_white_space(c.input), c.trimmed);
  // Blank means that nothing is left after trimming, so the two functions must share one idea of
  // white space; the empty string counts as blank.
  EXPECT_EQ(is_blank(c.input), c.trimmed.empty());
}

// U+3000 is E3 80 80 in UTF-8. The last two cases hold only parts of it, so a trim that walks back
// from the end must not take stray 80 bytes for a space, nor go past them to remove the real space
// before them.
INSTANTIATE_TEST_SUITE_P(
    Table, TrimTest,
    testing::Values(TrimCase{"Empty", "", ""}, TrimCase{"AsciiSpaces", "  hello ", "hello"},
                    TrimCase{"LineBreakAlone", "\n", ""},
                    TrimCase{"AllControlWhiteSpace", "\t\n\v\f\r x \r\n", "x"},
                    TrimCase{"InnerSpaceKept", " a b ", "a b"},
                    TrimCase{"NextLine", "\u0085a\u0085", "a"},
                    TrimCase{"NoBreakSpace", "\u00A0코드\u00A0", "코드"},
                    TrimCase{"OghamSpace", "\u1680a", "a"},
                    TrimCase{"EnQuadToHairSpace", "\u2000\u2005\u200Aa\u2009", "a"},
                    TrimCase{"LineAndParagraphSeparators", "\u2028a\u2029", "a"},
                    TrimCase{"NarrowNoBreakAndMathSpace", "\u202F\u205Fa\u205F", "a"},
                    TrimCase{"IdeographicSpace", "\u3000안녕\u3000", "안녕"},
                    TrimCase{"OnlyUnicodeSpaces", "\u3000\u00A0\u2028", ""},
                    // Not White_Space: zero width space, byte order mark, word joiner, Mongolian
                    // vowel separator (it left the property in Unicode 6.3).
                    TrimCase{"ZeroWidthSpaceIsText", "\u200Ba\u200B", "\u200Ba\u200B"},
                    TrimCase{"ByteOrderMarkIsText", "\uFEFFa", "\uFEFFa"},
                    TrimCase{"WordJoinerIsText", "\u2060", "\u2060"},
                    TrimCase{"MongolianVowelSeparatorIsText", "\u180E", "\u180E"},
                    TrimCase{"EmojiKept", " 😀 ", "😀"},
                    // Broken bytes are not white space, and a space next to them still goes.
                    TrimCase{"InvalidByteStops", " \xFF ", "\xFF"},
                    TrimCase{"TruncatedIdeographicSpaceIsNotSpace", "a\xE3\x80", "a\xE3\x80"},
                    TrimCase{"ContinuationBytesAtEnd", "a \x80\x80", "a \x80\x80"}),
    [](const testing::TestParamInfo<TrimCase>& info) { return info.param.name; });

struct ScalarCase {
  std::string name;
  std::string input;
  std::size_t scalars;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const ScalarCase& c, std::ostream* out) { *out << c.name; }

class ScalarCountTest : public testing::TestWithParam<ScalarCase> {};

TEST_P(ScalarCountTest, CountsScalarValues) {
  // For ED A0 80 the count is 3: ED may only be followed by 80 to 9F, so it stands alone, and then
  // A0 and 80 are each stray. EC 95 is a proper start of a character, so it counts once.
  EXPECT_EQ(count_scalar_values(GetParam().input), GetParam().scalars);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScalarCountTest,
    testing::Values(ScalarCase{"Empty", "", 0}, ScalarCase{"HelloWithSpaces", " hello ", 7},
                    ScalarCase{"Hangul", "안녕하세요", 5}, ScalarCase{"EmojiIsOneScalar", "😀", 1},
                    ScalarCase{"FlagIsTwoScalars", "🇰🇷", 2},
                    ScalarCase{"CombiningMarkCountsApart", "e\u0301", 2},
                    ScalarCase{"Mixed", "a\n한😀", 4},
                    // Each ill-formed subpart counts as the U+FFFD it decodes to.
                    ScalarCase{"LoneContinuation", "\x80", 1},
                    ScalarCase{"TruncatedHangulAtEnd", "a\xEC\x95", 2},
                    ScalarCase{"TruncatedHangulBeforeAscii", "\xEC\x95z", 2},
                    ScalarCase{"SurrogateEncoded", "\xED\xA0\x80", 3},
                    ScalarCase{"OverlongSlash", "\xC0\xAF", 2}),
    [](const testing::TestParamInfo<ScalarCase>& info) { return info.param.name; });

struct Utf8ToUtf16Case {
  std::string name;
  std::string utf8;
  std::u16string utf16;
  bool valid;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const Utf8ToUtf16Case& c, std::ostream* out) { *out << c.name; }

class Utf8ToUtf16Test : public testing::TestWithParam<Utf8ToUtf16Case> {};

TEST_P(Utf8ToUtf16Test, ConvertsAndReplacesIllFormedSequences) {
  const Utf8ToUtf16Case& c = GetParam();
  // F0 9F 98 is one unfinished character and yields one U+FFFD. F4 90 80 80 yields four, since F4
  // allows at most 8F next and each later byte is then stray.
  EXPECT_EQ(utf8_to_utf16(c.utf8), c.utf16);
  EXPECT_EQ(is_valid_utf8(c.utf8), c.valid);
  // Only valid input can make the way back: replaced bytes are lost, and U+FFFD would return as EF
  // BF BD.
  if (c.valid) {
    EXPECT_EQ(utf16_to_utf8(c.utf16), c.utf8);
  }
}

// Replacement per maximal subpart: the results browsers give for the same bytes.
INSTANTIATE_TEST_SUITE_P(
    Table, Utf8ToUtf16Test,
    testing::Values(
        Utf8ToUtf16Case{"Empty", "", u"", true}, Utf8ToUtf16Case{"Ascii", "abc", u"abc", true},
        Utf8ToUtf16Case{"EmbeddedNul", "a\0b"s, u"a\0b"s, true},
        Utf8ToUtf16Case{"TwoByte", "\u00E9", u"\u00E9", true},
        Utf8ToUtf16Case{"Hangul", "한글", u"한글", true},
        Utf8ToUtf16Case{"SurrogatePair", "😀", u"\xD83D\xDE00", true},
        Utf8ToUtf16Case{"LastScalar", "\U0010FFFF", u"\xDBFF\xDFFF", true},
        Utf8ToUtf16Case{"LoneContinuation", "a\x80z", u"a\uFFFDz", false},
        Utf8ToUtf16Case{"BadLeadBytes", "\xC0\xC1\xF5\xFF", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        Utf8ToUtf16Case{"OverlongThreeByte", "\xE0\x80\xAF", u"\uFFFD\uFFFD\uFFFD", false},
        Utf8ToUtf16Case{"EncodedSurrogate", "\xED\xA0\x80", u"\uFFFD\uFFFD\uFFFD", false},
        Utf8ToUtf16Case{"PastMaximum", "\xF4\x90\x80\x80", u"\uFFFD\uFFFD\uFFFD\uFFFD", false},
        Utf8ToUtf16Case{"TruncatedThenAscii", "\xEC\x95z", u"\uFFFDz", false},
        Utf8ToUtf16Case{"TruncatedFourByteAtEnd", "a\xF0\x9F\x98", u"a\uFFFD", false},
        Utf8ToUtf16Case{"TruncatedThenValid", "\xE2\x82한", u"\uFFFD한", false},
        // Eight ASCII bytes first, so the bad byte is met right after a word-wide skip.
        Utf8ToUtf16Case{"BadByteAfterAnAsciiWord", "abcdefgh\xFFijklmnop",
                        u"abcdefgh\uFFFDijklmnop", false}),
    [](const testing::TestParamInfo<Utf8ToUtf16Case>& info) { return info.param.name; });

TEST(Utf16ToUtf8, UnpairedSurrogatesBecomeReplacementCharacters) {
  // The literal is split because a \x escape takes in every hex digit that follows, and b is one.
  const std::u16string lone_high =
      u"a\xD83D"
      u"b";
  const std::u16string lone_low = u"\xDE00";
  // Low before high does not form a pair, so each unit is replaced on its own.
  const std::u16string reversed_pair = u"\xDE00\xD83D";
  const std::u16string high_at_end = u"x\xD83D";
  EXPECT_EQ(utf16_to_utf8(lone_high), "a\uFFFDb");
  EXPECT_EQ(utf16_to_utf8(lone_low), "\uFFFD");
  EXPECT_EQ(utf16_to_utf8(reversed_pair), "\uFFFD\uFFFD");
  EXPECT_EQ(utf16_to_utf8(high_at_end), "x\uFFFD");
}

TEST(DecodeUtf8Scalar, TellsTruncatedStartsFromInvalidBytes) {
  using Kind = DecodedScalar::Kind;
  // The first two bytes of 한 (ED 95 9C): a stream may still complete it.
  const DecodedScalar partial = decode_utf8_scalar("\xED\x95");
  EXPECT_EQ(partial.kind, Kind::Truncated);
  // The length covers both bytes, so a caller reading a stream knows how much to hold back until
  // more arrives.
  EXPECT_EQ(partial.length, 2U);
  const DecodedScalar whole = decode_utf8_scalar("\xED\x95\x9C");
  EXPECT_EQ(whole.kind, Kind::Valid);
  EXPECT_EQ(whole.value, U'한');
  EXPECT_EQ(whole.length, 3U);
  // ED A0 can never start a scalar value (it would be a surrogate).
  const DecodedScalar surrogate = decode_utf8_scalar("\xED\xA0");
  EXPECT_EQ(surrogate.kind, Kind::Invalid);
  // Only ED is used up. A0 is judged on its own next, which is how ED A0 80 comes to three
  // replacements elsewhere in these tests.
  EXPECT_EQ(surrogate.length, 1U);
}

TEST(SanitizeUtf8, KeepsValidTextAndReplacesEachBadSubpart) {
  // The text ends inside a character. No more input can follow here, so the two leftover bytes
  // become a single U+FFFD.
  EXPECT_EQ(sanitize_utf8("안녕\xFF하세요\xE2\x82"), "안녕\uFFFD하세요\uFFFD");
  EXPECT_EQ(sanitize_utf8("plain"), "plain");
  EXPECT_EQ(sanitize_utf8("abcdefgh\xFFijklmnop"), "abcdefgh\uFFFDijklmnop");
}

TEST(AppendUtf8, RefusesValuesThatAreNotScalars) {
  std::string out;
  // The first surrogate and the first value past the maximum. Each must append U+FFFD, so the
  // string stays valid UTF-8 and later appends still work.
  append_utf8(out, 0xD800);
  append_utf8(out, 0x110000);
  append_utf8(out, U'😀');
  EXPECT_EQ(out, "\uFFFD\uFFFD😀");
}

TEST(Utf8RoundTrip, EveryScalarValueSurvivesBothDirections) {
  std::string utf8;
  for (char32_t c = 0; c <= 0x10FFFF; ++c) {
    // append_utf8 would turn the 0x800 surrogates into U+FFFD, which would spoil the count below:
    // 1114112 - 2048 = 1112064 scalar values.
    if (c >= 0xD800 && c <= 0xDFFF) continue;
    append_utf8(utf8, c);
  }
  ASSERT_TRUE(is_valid_utf8(utf8));
  EXPECT_EQ(count_scalar_values(utf8), 0x110000U - 0x800U);
  EXPECT_EQ(utf16_to_utf8(utf8_to_utf16(utf8)), utf8);
}

}  // namespace
}  // namespace corvane
