// The Clipboard seam in memory, behaving like the X11 one (checked by the shared clipboard
// contract suite), with the counters and switches the grab and paste tests need.
#pragma once

#include <algorithm>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"

namespace corvane::testing {

// The system clipboard as the other applications see it: an ordered list of targets.
class FakeClipboard : public Clipboard {
 public:
  static constexpr std::size_t kLimit = 31'457'280;

  // What another application does when it copies: it owns the clipboard with these targets.
  void put(std::vector<ClipboardEntry> entries) {
    offered = std::move(entries);
    ++sequence_;
  }
  std::optional<std::vector<std::uint8_t>> offered_bytes(const std::string& target) const {
    for (const auto& e : offered) {
      if (e.format == target) return e.data;
    }
    return std::nullopt;
  }

  ClipboardSnapshot take_snapshot() override {
    ++snapshots_taken;
    if (on_snapshot) on_snapshot();
    ClipboardSnapshot snapshot;
    if (busy) return snapshot;
    // Read in saving order until the bound, handed back in the owner's order.
    std::size_t total = 0;
    std::vector<std::size_t> kept;
    for (std::size_t i : snapshot_order()) {
      total += offered[i].data.size();
      if (total > kLimit) break;
      kept.push_back(i);
    }
    std::ranges::sort(kept);
    for (std::size_t i : kept) snapshot.entries.push_back(offered[i]);
    return snapshot;
  }
  void restore_snapshot(const ClipboardSnapshot& snapshot) override {
    ++restores;
    if (busy) return;
    offered = snapshot.entries;
    ++sequence_;
  }
  std::optional<std::string> read_text() override {
    if (busy || text_unreadable) return std::nullopt;
    if (auto bytes = offered_bytes("UTF8_STRING")) return std::string(bytes->begin(), bytes->end());
    // Latin-1 from a program without UTF-8, as the X11 clipboard reads it.
    auto latin1 = offered_bytes("STRING");
    if (!latin1) return std::nullopt;
    std::string text;
    for (std::uint8_t byte : *latin1) {
      if (byte < 0x80) {
        text += static_cast<char>(byte);
      } else {
        text += static_cast<char>(0xC0 | (byte >> 6));
        text += static_cast<char>(0x80 | (byte & 0x3F));
      }
    }
    return text;
  }
  WriteResult write_text(std::string_view utf8, bool exclude_from_history) override {
    if (busy) return {false, sequence_};
    std::vector<ClipboardEntry> entries{{"UTF8_STRING", {utf8.begin(), utf8.end()}}};
    if (exclude_from_history)
      entries.push_back({"x-kde-passwordManagerHint", {'s', 'e', 'c', 'r', 'e', 't'}});
    put(std::move(entries));
    reads_ = 0;
    if (on_write) on_write();
    return {true, sequence_};
  }
  std::uint64_t sequence() override { return sequence_; }
  unsigned text_reads(std::uint64_t sequence) override {
    return sequence == sequence_ ? reads_ : 0;
  }
  HeldSelection read_selection_held_by(WindowHandle window) override {
    if (!has_primary) return {};
    if (primary_owner != window) return {true, std::nullopt};
    return {true, primary_text};
  }
  Clipboard* primary_selection() override { return primary; }

  // The application in front fetches the text now (a clipboard manager's fetch is not
  // counted by the real clipboards, so a test just leaves it out).
  std::optional<std::string> target_reads() {
    ++reads_;
    return read_text();
  }

  std::vector<ClipboardEntry> offered;
  bool busy = false;             // another program holds the clipboard: nothing works
  bool text_unreadable = false;  // the text cannot be read, everything else works
  int snapshots_taken = 0;
  int restores = 0;
  // X11's PRIMARY: whether the system has it, which window's client owns it and its text.
  bool has_primary = false;
  WindowHandle primary_owner = 0;
  std::optional<std::string> primary_text;
  Clipboard* primary = nullptr;       // the PRIMARY selection as a clipboard, when there is one
  std::function<void()> on_write;     // runs after each write of ours
  std::function<void()> on_snapshot;  // runs as each snapshot is taken (a slow one moves time)

 private:
  // As the X11 clipboard reads: the one text, HTML, rich text, one image, the file lists, every
  // other target in the owner's order, the other images last; never the protocol's own
  // targets nor the text's other names. Positions in `offered`.
  std::vector<std::size_t> snapshot_order() const {
    static constexpr std::string_view kTexts[] = {
        "UTF8_STRING", "text/plain;charset=utf-8", "STRING", "COMPOUND_TEXT", "TEXT", "text/plain"};
    static constexpr std::string_view kProtocol[] = {"TARGETS", "MULTIPLE",     "TIMESTAMP",
                                                     "DELETE",  "SAVE_TARGETS", "INCR"};
    std::vector<std::size_t> order;
    auto take = [&](std::size_t i) {
      if (std::ranges::find(order, i) == order.end()) order.push_back(i);
    };
    auto find = [&](std::string_view name) -> std::optional<std::size_t> {
      for (std::size_t i = 0; i < offered.size(); ++i) {
        if (offered[i].format == name) return i;
      }
      return std::nullopt;
    };
    for (std::string_view t : kTexts) {
      if (auto i = find(t)) {
        take(*i);
        break;
      }
    }
    for (std::string_view t : {"text/html", "text/rtf"}) {
      if (auto i = find(t)) take(*i);
    }
    auto image = find("image/png");
    for (std::size_t i = 0; i < offered.size() && !image; ++i) {
      if (offered[i].format.starts_with("image/")) image = i;
    }
    if (image) take(*image);
    for (std::string_view t : {"x-special/gnome-copied-files", "text/uri-list"}) {
      if (auto i = find(t)) take(*i);
    }
    auto other = [&](std::size_t i) {
      const std::string& f = offered[i].format;
      return find(f) == i && std::ranges::find(kTexts, f) == std::end(kTexts) &&
             std::ranges::find(kProtocol, f) == std::end(kProtocol);
    };
    for (std::size_t i = 0; i < offered.size(); ++i) {
      if (other(i) && !offered[i].format.starts_with("image/")) take(i);
    }
    for (std::size_t i = 0; i < offered.size(); ++i) {
      if (other(i)) take(i);
    }
    return order;
  }
  std::uint64_t sequence_ = 1;
  unsigned reads_ = 0;
};

}  // namespace corvane::testing
