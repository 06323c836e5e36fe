// Reads a fuzzer's bytes as a small script: a few control values up front, then the rest as
// the outside bytes under test. Every read past the end gives zero, so any input is usable.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace corvane::fuzz {

class FuzzInput {
 public:
  FuzzInput(const std::uint8_t* data, std::size_t size)
      : bytes_(reinterpret_cast<const char*>(data), size) {}

  std::uint8_t byte() {
    if (bytes_.empty()) return 0;
    const auto value = static_cast<std::uint8_t>(bytes_.front());
    bytes_.remove_prefix(1);
    return value;
  }
  std::uint16_t u16() { return static_cast<std::uint16_t>(byte() | (byte() << 8)); }
  // Up to `count` values below `bound`, as the cut lengths of a stream.
  std::vector<std::size_t> lengths(std::size_t count, std::size_t bound) {
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < count; ++i) out.push_back(byte() % bound);
    return out;
  }
  std::string_view rest() {
    const std::string_view all = bytes_;
    bytes_ = {};
    return all;
  }

 private:
  std::string_view bytes_;
};

// The stream cut into pieces whose lengths repeat `cuts` (a zero length is an empty piece, as
// a transport may deliver; an all-zero table falls back to one byte a piece).
inline std::vector<std::string_view> cut(std::string_view stream,
                                         const std::vector<std::size_t>& cuts) {
  std::vector<std::string_view> pieces;
  bool any = false;
  for (std::size_t c : cuts) any = any || c != 0;
  std::size_t i = 0;
  while (!stream.empty()) {
    std::size_t length = any && !cuts.empty() ? cuts[i++ % cuts.size()] : 1;
    if (length > stream.size()) length = stream.size();
    pieces.push_back(stream.substr(0, length));
    stream.remove_prefix(length);
  }
  return pieces;
}

// The rest of the input as a stream, and the pieces a transport cuts it into: first a count of
// up to `most_cuts` cut lengths, then those lengths (each below `bound`), then the stream.
struct CutStream {
  std::string_view whole;
  std::vector<std::string_view> pieces;
};

inline CutStream cut_stream(FuzzInput& input, std::size_t most_cuts, std::size_t bound) {
  const std::size_t cut_count = 1 + input.byte() % most_cuts;
  const auto cuts = input.lengths(cut_count, bound);
  const std::string_view stream = input.rest();
  return {stream, cut(stream, cuts)};
}

}  // namespace corvane::fuzz
