#include "platform/linux/host_protocol/host_protocol.hpp"

#include <charconv>

namespace corvane::linux_shell {
namespace {

bool known_op(std::uint8_t value) {
  return (value >= static_cast<std::uint8_t>(HostOp::Show) &&
          value <= static_cast<std::uint8_t>(HostOp::Quit)) ||
         (value >= static_cast<std::uint8_t>(HostOp::PageMessage) &&
          value <= static_cast<std::uint8_t>(HostOp::Scale));
}

std::optional<int> parse_int(std::string_view text) {
  int value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc{} || end != text.data() + text.size() || text.empty()) return std::nullopt;
  return value;
}

}  // namespace

std::string encode_frame(const Frame& frame) {
  const std::size_t length = 2 + frame.payload.size();
  std::string out;
  out.reserve(4 + length);
  for (int shift = 0; shift < 32; shift += 8) out.push_back(static_cast<char>((length >> shift) & 0xff));
  out.push_back(static_cast<char>(frame.op));
  out.push_back(static_cast<char>(frame.label == WindowLabel::Settings ? 1 : 0));
  out += frame.payload;
  return out;
}

std::expected<std::vector<Frame>, std::string> FrameReader::feed(std::string_view bytes) {
  if (!broken_.empty()) return std::unexpected(broken_);
  pending_.append(bytes);
  std::vector<Frame> frames;
  std::size_t at = 0;
  while (pending_.size() - at >= 4) {
    std::size_t length = 0;
    for (int i = 0; i < 4; ++i) {
      length |= static_cast<std::size_t>(static_cast<unsigned char>(pending_[at + i])) << (8 * i);
    }
    if (length < 2 || length > kMaxFrameBytes) {
      broken_ = "a frame of " + std::to_string(length) + " bytes";
      break;
    }
    if (pending_.size() - at - 4 < length) break;
    const auto op = static_cast<std::uint8_t>(pending_[at + 4]);
    const auto label = static_cast<std::uint8_t>(pending_[at + 5]);
    if (!known_op(op) || label > 1) {
      broken_ = "a frame with operation " + std::to_string(op) + " for window " +
                std::to_string(label);
      break;
    }
    frames.push_back(Frame{static_cast<HostOp>(op),
                           label == 1 ? WindowLabel::Settings : WindowLabel::Popup,
                           pending_.substr(at + 6, length - 2)});
    at += 4 + length;
  }
  if (!broken_.empty()) {
    pending_.clear();
    if (frames.empty()) return std::unexpected(broken_);
    return frames;
  }
  pending_.erase(0, at);
  return frames;
}

std::string encode_pair(int first, int second) {
  return std::to_string(first) + ' ' + std::to_string(second);
}

std::optional<int> decode_int(std::string_view payload) { return parse_int(payload); }

std::optional<std::pair<int, int>> decode_pair(std::string_view payload) {
  const auto space = payload.find(' ');
  if (space == std::string_view::npos) return std::nullopt;
  auto first = parse_int(payload.substr(0, space));
  auto second = parse_int(payload.substr(space + 1));
  if (!first || !second) return std::nullopt;
  return std::pair{*first, *second};
}

}  // namespace corvane::linux_shell
