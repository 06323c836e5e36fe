// UTF-8 validation at memory speed: the decoder runs over every byte the service streams.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvane {

// Length of the longest prefix of bytes that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);

// What stands at a position where well-formed text stops: the maximal subpart of a sequence
// (a lead byte and the continuation bytes that still fit it, at least one byte), and whether
// that subpart is merely cut off by the end of the bytes rather than broken.
struct Utf8Stop {
  std::size_t length = 1;
  bool incomplete = false;
};
// bytes must not be empty and must not start with a well-formed sequence.
Utf8Stop classify_utf8_stop(std::string_view bytes);

}  // namespace corvane
