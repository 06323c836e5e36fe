// The cleaner that stands between the service's text and the user's screen, clipboard and
// terminal: what goes, what stays, and the same result however the stream is cut.
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/clean_text.hpp"

namespace corvane {
namespace {

TEST(CleanText, RemovesControlsAndBidiFormattingKeepsTabAndLineFeed) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain Korean", "회의 자료를 보내 드립니다.", "회의 자료를 보내 드립니다."},
      {"tab and line feed stay", "항목\t값\n다음 줄", "항목\t값\n다음 줄"},
      {"CR LF is one line feed", "첫 줄\r\n둘째 줄\r\n", "첫 줄\n둘째 줄\n"},
      {"a lone CR is a line feed", "safe\rrm -rf ~", "safe\nrm -rf ~"},
      {"CR CR LF", "a\r\r\nb", "a\n\nb"},
      {"LF CR", "a\n\rb", "a\n\nb"},
      {"CSI colour", "\x1b[31m빨강\x1b[0m", "[31m빨강[0m"},
      {"OSC 52 clipboard write", "\x1b]52;c;cm0gLXJmIH4=\x07보고", "]52;c;cm0gLXJmIH4=보고"},
      {"NUL, BEL, BS, VT, FF, DEL",
       std::string("a\0b\x07\x08\x0b\x0c\x7f"
                   "c",
                   9),
       "abc"},
      {"every other C0 control",
       "\x01\x02\x03\x04\x05\x06\x0e\x0f\x10\x11\x12\x13\x14\x15\x16\x17\x18\x19\x1a\x1c\x1d"
       "\x1e\x1fx",
       "x"},
      {"C1 controls (CSI, OSC, NEL, first and last)",
       "\xc2\x9b"
       "31m\xc2\x9d"
       "52;c;x\xc2\x85\xc2\x80\xc2\x9fy",
       "31m52;c;xy"},
      {"U+00A0 is not a control",
       "a\xc2\xa0"
       "b",
       "a\xc2\xa0"
       "b"},
      {"bidi embeddings, overrides and isolates",
       "\u202a1\u202b2\u202c3\u202d4\u202e5\u20666\u20677\u20688\u20699", "123456789"},
      {"neighbours of the bidi ranges stay", "\u2029\u202f\u2065\u206a",
       "\u2029\u202f\u2065\u206a"},
      {"the override that reverses a file name", "invoice\u202efdp.exe", "invoicefdp.exe"},
      {"ill-formed bytes become U+FFFD",
       "a\xff"
       "b\xc0\x80"
       "c\xed\xa0\x80",
       "a\uFFFDb\uFFFD\uFFFDc\uFFFD\uFFFD\uFFFD"},
      {"a sequence cut at the end", "끝\xec\x96", "끝\uFFFD"},
      {"emoji stays", "좋아요 👍", "좋아요 👍"},
      {"empty", "", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(clean_text(c.in), c.out) << c.name;
}

// A hostile answer of every kind the cleaner handles, fed in two pieces cut at every byte and
// in pieces of one byte: the result must be the same as for the whole text.
TEST(CleanText, PiecesCutAnywhereGiveTheSameTextAsTheWhole) {
  const std::string hostile =
      "안녕\r\n\x1b]52;c;ZWNobyBwd25lZA==\x07\xc2\x9b"
      "2J\u202e잘\u2066\r\r\n끝\xed\xa0\x80"
      "\xf0\x9f\x91\x8d\rx\xe2\x80";
  const std::string whole = clean_text(hostile);
  ASSERT_EQ(whole, "안녕\n]52;c;ZWNobyBwd25lZA==2J잘\n\n끝\uFFFD\uFFFD\uFFFD👍\nx\uFFFD");

  for (std::size_t cut = 0; cut <= hostile.size(); ++cut) {
    TextCleaner cleaner;
    std::string out;
    cleaner.feed(std::string_view(hostile).substr(0, cut), out);
    cleaner.feed(std::string_view(hostile).substr(cut), out);
    cleaner.finish(out);
    EXPECT_EQ(out, whole) << "cut at " << cut;
  }

  TextCleaner bytewise;
  std::string out;
  for (const char byte : hostile) bytewise.feed(std::string_view(&byte, 1), out);
  bytewise.finish(out);
  EXPECT_EQ(out, whole);
}

TEST(CleanText, ACrAtTheEndOfAPieceGivesItsLineFeedAtOnce) {
  // A stream that ends on the CR must not lose the line break, so nothing waits for the LF.
  TextCleaner cleaner;
  std::string out;
  cleaner.feed("첫 줄\r", out);
  EXPECT_EQ(out, "첫 줄\n");
  cleaner.feed("\n둘째", out);
  EXPECT_EQ(out, "첫 줄\n둘째");
  // A character cut by the piece's end is held back, and only that.
  cleaner.feed("\xeb\x81", out);
  EXPECT_EQ(out, "첫 줄\n둘째");
  cleaner.feed("\x9d", out);
  EXPECT_EQ(out, "첫 줄\n둘째끝");
}

TEST(CleanText, LineBreaksAreWhatATerminalWouldRunOnTheirOwn) {
  EXPECT_FALSE(has_line_break(clean_text("한 줄\t탭")));
  EXPECT_TRUE(has_line_break(clean_text("ls\r")));
  EXPECT_TRUE(has_line_break(clean_text("한 줄\n")));
  EXPECT_TRUE(has_line_break(clean_text("첫 줄\r\n둘째 줄")));
}

}  // namespace
}  // namespace corvane
