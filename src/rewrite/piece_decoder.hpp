// Turns the body pieces of a streamed answer into text. Piece boundaries mean nothing and may
// fall inside a character, so a character cut by a boundary waits for the next piece. A broken
// sequence becomes U+FFFD and decoding goes on: one bad byte must not swallow the rest of the
// answer while the call still reports success.
#pragma once

#include <array>
#include <cstddef>
#include <string>
#include <string_view>

namespace corvane {

// U+FFFD REPLACEMENT CHARACTER in UTF-8.
inline constexpr std::string_view kReplacementUtf8 = "\xEF\xBF\xBD";

class PieceDecoder {
 public:
  // Appends the text of one piece to out (out is not cleared). Each maximal ill-formed subpart
  // becomes one U+FFFD; a sequence cut off by the end of the piece is kept back.
  void decode(std::string_view piece, std::string& out);
  // The body ended: a sequence still kept back becomes one U+FFFD.
  void finish(std::string& out);
  bool has_pending() const { return pending_size_ != 0; }

 private:
  // A kept-back sequence is at most three bytes: a fourth would complete or break it.
  std::array<char, 4> pending_{};
  std::size_t pending_size_ = 0;
};

}  // namespace corvane
