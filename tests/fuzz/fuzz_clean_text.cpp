// The cleaner between the service's text and the user's screen, clipboard and terminal: wherever
// a stream is cut, the text is the whole stream cleaned at once; what comes out is well-formed
// UTF-8 with no control but tab and line feed and no bidirectional formatting; and cleaning
// clean text changes nothing.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/clean_text.hpp"
#include "core/text.hpp"
#include "fuzz_input.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  using namespace corvane;
  fuzz::FuzzInput input(data, size);
  const auto [stream, cut_pieces] = fuzz::cut_stream(input, 8, 9);

  const std::string whole = clean_text(stream);
  TextCleaner cleaner;
  std::string pieces;
  for (std::string_view piece : cut_pieces) cleaner.feed(piece, pieces);
  cleaner.finish(pieces);
  if (pieces != whole) __builtin_trap();

  if (!is_valid_utf8(whole)) __builtin_trap();
  for (std::string_view rest = whole; !rest.empty();) {
    const DecodedScalar scalar = decode_utf8_scalar(rest);
    if (scalar.value == U'\r' || is_removed_control(scalar.value)) __builtin_trap();
    rest.remove_prefix(scalar.length);
  }
  if (clean_text(whole) != whole) __builtin_trap();
  return 0;
}
