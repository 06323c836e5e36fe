// The page host's socket carries frames both ways, and each side reads the other's bytes as
// outside input. However the bytes arrive cut, the reader hands back the same frames as one
// whole read, stops for good at the first malformed frame, and every frame it accepts encodes
// back to the bytes it came from. The payload fields either side reads never crash and
// round-trip what they accept.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "fuzz_input.hpp"
#include "platform/linux/host_protocol/host_protocol.hpp"

namespace {

using namespace corvane::linux_host_protocol;

bool same(const Frame& a, const Frame& b) {
  return a.op == b.op && a.label == b.label && a.payload == b.payload;
}

struct Read {
  std::vector<Frame> frames;
  bool broken = false;
};

Read read_in_pieces(const std::vector<std::string_view>& pieces) {
  FrameReader reader;
  Read out;
  for (std::string_view piece : pieces) {
    auto frames = reader.feed(piece);
    if (!frames) {
      if (reader.broken().empty()) __builtin_trap();
      out.broken = true;
      continue;
    }
    for (auto& f : *frames) out.frames.push_back(std::move(f));
    if (!reader.broken().empty()) out.broken = true;
    // Once broken, nothing more is ever handed back.
    if (out.broken && reader.feed({}).has_value()) __builtin_trap();
  }
  if (!reader.broken().empty()) out.broken = true;
  return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  corvane::fuzz::FuzzInput input(data, size);
  const auto cuts = input.lengths(1 + input.byte() % 6, 12);
  const std::string_view stream = input.rest();

  const Read whole = read_in_pieces({stream});
  const Read pieces = read_in_pieces(corvane::fuzz::cut(stream, cuts));
  if (whole.broken != pieces.broken || whole.frames.size() != pieces.frames.size())
    __builtin_trap();
  std::string encoded;
  for (std::size_t i = 0; i < whole.frames.size(); ++i) {
    if (!same(whole.frames[i], pieces.frames[i])) __builtin_trap();
    encoded += encode_frame(whole.frames[i]);
  }
  // The accepted frames are exactly the front of the stream.
  if (stream.substr(0, encoded.size()) != encoded) __builtin_trap();

  for (const Frame& frame : whole.frames) {
    // Only frames about a window name one.
    if (frame.label.has_value() != names_a_window(frame.op)) __builtin_trap();
    const auto payload = decode_payload(frame.payload);
    if (!payload) continue;
    if (const auto x = int_field(*payload, "x")) {
      const auto again = decode_payload(nlohmann::json{{"x", *x}}.dump());
      if (!again || int_field(*again, "x") != x) __builtin_trap();
    }
    if (const auto id = text_field(*payload, "id")) {
      const auto again = decode_payload(nlohmann::json{{"id", *id}}.dump());
      if (!again || text_field(*again, "id") != id) __builtin_trap();
    }
  }
  return 0;
}
