/*
 * Turns frames into bytes and a byte stream back into frames, and packs and checks the JSON some
 * payloads carry. The encoder does no checking; the reader holds every frame to the length bounds,
 * the known operations and the rule on which of them name a window. The reader keeps state between
 * calls: an unfinished frame waits for more bytes, and the first malformed one ends decoding for
 * good. The payload helpers keep no state and answer bad input with nothing.
 */
#include "platform/linux/host_protocol/host_protocol.hpp"

#include <algorithm>
#include <limits>

namespace corvane::linux_host_protocol {
namespace {

// Tests two closed ranges, 1 to 11 and 32 to 38, so 12 or 31 is refused. An operation added
// outside them is rejected until a bound here moves.
bool known_op(std::uint8_t value) {
  return (value >= static_cast<std::uint8_t>(HostOp::Show) &&
          value <= static_cast<std::uint8_t>(HostOp::Reload)) ||
         (value >= static_cast<std::uint8_t>(HostOp::PageMessage) &&
          value <= static_cast<std::uint8_t>(HostOp::WebProcessEnded));
}

// A window as the protocol numbers it: in a frame's window byte, and in a payload's list.
std::uint8_t window_number(WindowLabel label) { return label == WindowLabel::Settings ? 1 : 0; }

}  // namespace

// Unlisted operations count as naming a window, so a new one that names none must be added here or
// the reader breaks on its frames.
bool names_a_window(HostOp op) {
  switch (op) {
    case HostOp::ShowMenu:
    case HostOp::ShowTooltip:
    case HostOp::HideTooltip:
    case HostOp::Quit:
    case HostOp::MenuChosen:
    case HostOp::Scale:
    case HostOp::WebProcessEnded: return false;
    default: return true;
  }
}

std::string encode_frame(const Frame& frame) {
  // Counts the operation and window bytes but not the length field: payload "abc" gives 5, and 9
  // bytes in all.
  const std::size_t length = 2 + frame.payload.size();
  std::string out;
  out.reserve(4 + length);
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<char>((length >> shift) & 0xff));
  out.push_back(static_cast<char>(frame.op));
  const std::uint8_t window = frame.label ? window_number(*frame.label) : kNoWindow;
  out.push_back(static_cast<char>(window));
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
      // Without the unsigned char step, a byte of 0x80 or more could sign-extend and set all the
      // higher bits.
      length |= static_cast<std::size_t>(static_cast<unsigned char>(pending_[at + i])) << (8 * i);
    }
    // Checked before waiting for the body, so a bad length is never buffered for; the lower bound
    // also keeps length - 2 below from wrapping.
    if (length < 2 || length > kMaxFrameBytes) {
      broken_ = "a frame of " + std::to_string(length) + " bytes";
      break;
    }
    // The rest of the frame has yet to arrive; its bytes stay in pending_ for the next feed.
    if (pending_.size() - at - 4 < length) break;
    const auto op = static_cast<std::uint8_t>(pending_[at + 4]);
    const auto label = static_cast<std::uint8_t>(pending_[at + 5]);
    const bool window_named = label <= 1;
    // A mismatch either way breaks the stream: Show with 0xff, or Quit with 0.
    if (!known_op(op) || (label != kNoWindow && !window_named) ||
        window_named != names_a_window(static_cast<HostOp>(op))) {
      broken_ =
          "a frame with operation " + std::to_string(op) + " for window " + std::to_string(label);
      break;
    }
    std::optional<WindowLabel> window;
    if (window_named) window = label == 1 ? WindowLabel::Settings : WindowLabel::Popup;
    frames.push_back(Frame{static_cast<HostOp>(op), window, pending_.substr(at + 6, length - 2)});
    at += 4 + length;
  }
  if (!broken_.empty()) {
    pending_.clear();
    // When good frames came first they are returned as a success, so only broken() tells of the
    // break before the next feed.
    if (frames.empty()) return std::unexpected(broken_);
    return frames;
  }
  pending_.erase(0, at);
  return frames;
}

std::string encode_pages_ended(const PagesEnded& ended) {
  nlohmann::json windows = nlohmann::json::array();
  for (const WindowLabel label : ended.windows) windows.push_back(window_number(label));
  return nlohmann::json{{"windows", std::move(windows)}, {"reason", ended.reason}}.dump();
}

// Order of arrival is kept: [1,1,7,0] yields Settings, then Popup. A missing reason becomes empty
// text, but a missing list fails the whole payload.
std::optional<PagesEnded> decode_pages_ended(std::string_view payload) {
  const auto object = decode_payload(payload);
  if (!object) return std::nullopt;
  const auto windows = object->find("windows");
  if (windows == object->end() || !windows->is_array()) return std::nullopt;
  PagesEnded ended{.windows = {}, .reason = text_field(*object, "reason").value_or("")};
  for (const auto& number : *windows) {
    for (const WindowLabel label : {WindowLabel::Popup, WindowLabel::Settings}) {
      if (number.is_number_unsigned() && number.get<std::uint64_t>() == window_number(label) &&
          std::ranges::find(ended.windows, label) == ended.windows.end()) {
        ended.windows.push_back(label);
      }
    }
  }
  return ended;
}

std::optional<nlohmann::json> decode_payload(std::string_view payload) {
  // The false makes a syntax error yield a discarded value, which is no object, instead of
  // throwing.
  auto parsed = nlohmann::json::parse(payload, nullptr, false);
  if (!parsed.is_object()) return std::nullopt;
  return parsed;
}

std::optional<long long> integer_field(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_number_integer()) return std::nullopt;
  // The parser stores non-negative integers as unsigned; one above the signed maximum would turn
  // negative in the conversion.
  if (found->is_number_unsigned() &&
      found->get<unsigned long long>() >
          static_cast<unsigned long long>(std::numeric_limits<long long>::max())) {
    return std::nullopt;
  }
  return found->get<long long>();
}

std::optional<int> int_field(const nlohmann::json& object, const char* key) {
  const auto value = integer_field(object, key);
  if (!value || *value < std::numeric_limits<int>::min() ||
      *value > std::numeric_limits<int>::max()) {
    return std::nullopt;
  }
  return static_cast<int>(*value);
}

std::optional<std::string> text_field(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_string()) return std::nullopt;
  return found->get<std::string>();
}

std::optional<bool> flag_field(const nlohmann::json& object, const char* key) {
  const auto found = object.find(key);
  if (found == object.end() || !found->is_boolean()) return std::nullopt;
  return found->get<bool>();
}

}  // namespace corvane::linux_host_protocol
