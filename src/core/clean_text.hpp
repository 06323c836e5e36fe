// Text from outside (the service's answer above all) made safe to show, copy and paste: what
// could command a terminal or make the text read differently from what it is goes. Removed are
// the C0 controls but tab and line feed, DEL, the C1 controls (U+0080..U+009F: a terminal reads
// U+009B as ESC [ and U+009D as ESC ]), and the bidirectional embeddings, overrides and isolates
// (U+202A..U+202E, U+2066..U+2069), which reorder what the eye sees without changing what is
// pasted. Line ends become line feeds: CR LF is one, and a lone CR is one too, so a break the
// terminal would act on is always a break the user can see. Ill-formed UTF-8 becomes U+FFFD by
// the maximal-subpart rule, as everywhere else.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// True for the scalar values the cleaner removes (CR, which it turns into a line feed, aside).
constexpr bool is_removed_control(char32_t c) {
  return (c < 0x20 && c != U'\t' && c != U'\n' && c != U'\r') || (c >= 0x7F && c <= 0x9F) ||
         (c >= 0x202A && c <= 0x202E) || (c >= 0x2066 && c <= 0x2069);
}

// The cleaner over a stream cut into pieces anywhere: a CR at the end of one piece and an LF at
// the start of the next still make one line feed, and a character cut by a boundary waits for
// the rest of it.
class TextCleaner {
 public:
  // Appends the clean text of one piece to out (out is not cleared). A CR gives its line feed
  // at once; only an LF right after it is then dropped, so nothing but a cut character is held.
  void feed(std::string_view piece, std::string& out);
  // The stream ended: a character still held becomes one U+FFFD.
  void finish(std::string& out);

 private:
  void take(std::string_view scalar, char32_t value, std::string& out);

  // A held sequence is at most three bytes: a fourth would complete or break it.
  std::array<char, 4> pending_{};
  std::size_t pending_size_ = 0;
  bool after_cr_ = false;
};

// The clean form of a whole text.
std::string clean_text(std::string_view text);

// A text with a line feed in it: pasted into a terminal, its first line would run by itself.
bool has_line_break(std::string_view clean);

}  // namespace corvane
