// An in-memory clipboard with the behaviour of the Win32 one that the clipboard rules depend
// on: one opener at a time, a sequence number that moves on every change, registered formats
// numbered from 0xC000; its time is the capture tests' fake clock, whose sleeps pass instantly.
#pragma once

#include <algorithm>
#include <chrono>
#include <map>
#include <string>
#include <vector>

#include "fake_desktop.hpp"
#include "platform/desktop.hpp"
#include "platform/windows/clipboard_access.hpp"

namespace corvane::win::testing {

using corvane::testing::FakeClock;

class FakeClipboardPrimitives final : public ClipboardPrimitives {
 public:
  explicit FakeClipboardPrimitives(FakeClock& clock) : clock_(clock) {}

  bool open() override {
    if (open_ || clock_.now() < held_elsewhere_until_) return false;
    open_ = true;
    return true;
  }
  void close() override { open_ = false; }
  bool is_available(ClipboardFormat format) override { return formats_.contains(format); }
  std::optional<std::vector<std::uint8_t>> read(ClipboardFormat format) override {
    if (!open_) return std::nullopt;
    auto found = formats_.find(format);
    if (found == formats_.end() || found->second.empty()) return std::nullopt;
    return found->second;
  }
  bool set(ClipboardFormat format, std::span<const std::uint8_t> bytes) override {
    if (!open_) return false;
    // Like GlobalAlloc, an empty block is one byte long.
    note_placed(format);
    formats_[format] = bytes.empty() ? std::vector<std::uint8_t>{0}
                                     : std::vector<std::uint8_t>(bytes.begin(), bytes.end());
    ++sequence_;
    return true;
  }
  // Without an owner window to render it, a delayed format is offered but reads as nothing.
  bool set_delayed(ClipboardFormat format) override {
    if (!open_) return false;
    note_placed(format);
    formats_[format] = {};
    ++sequence_;
    return true;
  }
  void empty() override {
    if (!open_) return;
    formats_.clear();
    order_.clear();
    ++sequence_;
  }
  ClipboardFormat register_format(std::string_view name) override {
    auto [it, added] = registered_.try_emplace(std::string(name), 0xC000 + registered_.size());
    return it->second;
  }
  std::uint32_t sequence_number() override { return sequence_; }
  // In the order the formats were placed, as Windows lists them.
  ClipboardFormat next_format(ClipboardFormat format) override {
    if (!open_) return 0;
    if (format == 0) return order_.empty() ? 0 : order_.front();
    auto it = std::find(order_.begin(), order_.end(), format);
    return it == order_.end() || it + 1 == order_.end() ? 0 : *(it + 1);
  }
  std::string format_name(ClipboardFormat format) override {
    for (const auto& [name, id] : registered_) {
      if (id == format) return name;
    }
    return {};
  }

  // Another program opens the clipboard now and keeps it for the duration (of fake time).
  void hold_elsewhere(std::chrono::milliseconds duration) {
    held_elsewhere_until_ = clock_.now() + duration;
  }

 private:
  FakeClock& clock_;
  bool open_ = false;
  std::chrono::steady_clock::time_point held_elsewhere_until_{};
  void note_placed(ClipboardFormat format) {
    if (std::find(order_.begin(), order_.end(), format) == order_.end()) order_.push_back(format);
  }
  std::map<ClipboardFormat, std::vector<std::uint8_t>> formats_;
  std::vector<ClipboardFormat> order_;
  std::map<std::string, ClipboardFormat, std::less<>> registered_;
  std::uint32_t sequence_ = 1;
};

}  // namespace corvane::win::testing
