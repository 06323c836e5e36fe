#include "rewrite/sse_decoder.hpp"

#include <cstring>

#include "core/text.hpp"

namespace corvane {
namespace {

constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

// The first CR or LF in bytes, or its size. Lines are short and mostly end in LF, so two
// vectorised scans beat one loop over both.
std::size_t find_line_end(std::string_view bytes) {
  const void* lf = std::memchr(bytes.data(), '\n', bytes.size());
  const std::size_t lf_at =
      lf == nullptr ? bytes.size() : static_cast<const char*>(lf) - bytes.data();
  const void* cr = std::memchr(bytes.data(), '\r', lf_at);
  return cr == nullptr ? lf_at : static_cast<const char*>(cr) - bytes.data();
}

}  // namespace

SseDecoder::Status SseDecoder::feed(std::string_view piece, Handler& handler) {
  if (status_ != Status::Reading) return status_;
  // The byte-order mark may itself be cut by a piece boundary.
  while (bom_matched_ >= 0 && !piece.empty()) {
    if (bom_matched_ < 3 && piece.front() == kByteOrderMark[bom_matched_]) {
      ++bom_matched_;
      piece.remove_prefix(1);
      if (bom_matched_ == 3) bom_matched_ = -1;
      continue;
    }
    // Not a mark after all: what was held is ordinary stream bytes.
    const std::string_view held = kByteOrderMark.substr(0, bom_matched_);
    bom_matched_ = -1;
    take(held, handler);
  }
  if (status_ == Status::Reading) take(piece, handler);
  return status_;
}

void SseDecoder::take(std::string_view bytes, Handler& handler) {
  while (!bytes.empty() && status_ == Status::Reading) {
    if (after_cr_) {
      after_cr_ = false;
      if (bytes.front() == '\n') {
        bytes.remove_prefix(1);
        continue;
      }
    }
    const std::size_t end = find_line_end(bytes);
    if (end == bytes.size()) {
      if (partial_line_.size() + bytes.size() > max_event_bytes_) {
        status_ = Status::TooLong;
        return;
      }
      partial_line_.append(bytes);
      return;
    }
    if (partial_line_.empty()) {
      take_line(bytes.substr(0, end), handler);
    } else {
      if (partial_line_.size() + end > max_event_bytes_) {
        status_ = Status::TooLong;
        return;
      }
      partial_line_.append(bytes.data(), end);
      take_line(partial_line_, handler);
      partial_line_.clear();
    }
    if (bytes[end] == '\r') {
      if (end + 1 == bytes.size()) {
        after_cr_ = true;
      } else if (bytes[end + 1] == '\n') {
        bytes.remove_prefix(1);
      }
    }
    bytes.remove_prefix(end + 1);
  }
}

void SseDecoder::take_line(std::string_view line, Handler& handler) {
  if (line.size() > max_event_bytes_) {
    status_ = Status::TooLong;
    return;
  }
  if (line.empty()) {
    if (data_.empty()) return;
    data_.pop_back();  // the LF after the last data line
    bool go_on = true;
    if (is_valid_utf8(data_)) {
      go_on = handler.on_event(data_);
    } else {
      go_on = handler.on_event(sanitize_utf8(data_));
    }
    data_.clear();
    if (!go_on) status_ = Status::Stopped;
    return;
  }
  if (line.front() == ':') return;  // a comment: servers send them to keep the line open
  const std::size_t colon = line.find(':');
  const std::string_view field = line.substr(0, colon);
  if (field != "data") return;  // event, id, retry and unknown fields carry nothing for us
  std::string_view value;
  if (colon != std::string_view::npos) {
    value = line.substr(colon + 1);
    if (value.starts_with(' ')) value.remove_prefix(1);
  }
  if (data_.size() + value.size() + 1 > max_event_bytes_) {
    status_ = Status::TooLong;
    return;
  }
  data_.append(value);
  data_.push_back('\n');
}

}  // namespace corvane
