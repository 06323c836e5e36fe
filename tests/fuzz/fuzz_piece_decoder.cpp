// The piece decoder against one whole-stream decode: whatever the bytes and wherever the
// transport cuts them, the text is exactly the whole stream decoded at once (each maximal
// ill-formed subpart one U+FFFD, a cut-off tail one U+FFFD at the end), never more, never less.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/text.hpp"
#include "fuzz_input.hpp"
#include "rewrite/piece_decoder.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::FuzzInput input(data, size);
  const auto [stream, cut_pieces] = fuzz::cut_stream(input, 8, 9);

  const std::string reference = sanitize_utf8(stream);

  PieceDecoder decoder;
  std::string text;
  for (std::string_view piece : cut_pieces) {
    const std::size_t before = text.size();
    decoder.decode(piece, text);
    // What one piece adds is whole text by itself: it never ends inside a character.
    if (!is_valid_utf8(std::string_view(text).substr(before))) __builtin_trap();
  }
  decoder.finish(text);
  if (decoder.has_pending()) __builtin_trap();
  if (text != reference) __builtin_trap();

  // The fast validator agrees with the scalar decoder on where well-formed text stops: a walk
  // of whole scalars from the front stops at the same place.
  std::size_t walked = 0;
  while (walked < stream.size()) {
    const DecodedScalar scalar = decode_utf8_scalar(stream.substr(walked));
    if (scalar.kind != DecodedScalar::Kind::Valid) break;
    walked += scalar.length;
  }
  if (valid_utf8_prefix(stream) != walked) __builtin_trap();
  return 0;
}
