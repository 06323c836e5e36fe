// Which clipboard targets a snapshot keeps, and the bound on its size. Kept free of Xlib so
// the rule reads on its own.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "platform/desktop.hpp"

namespace corvane::x11 {

inline constexpr const char* kTextTarget = "UTF8_STRING";
inline constexpr const char* kHistoryHintTarget = "x-kde-passwordManagerHint";
// A snapshot copies the clipboard into our memory; 30 MiB keeps a huge image from costing
// the grab seconds and hundreds of megabytes.
inline constexpr std::size_t kSnapshotByteLimit = 31'457'280;

// The five families in saving order, as the owner's own target names: text, HTML, rich text,
// one image (PNG when offered, else the first other image type), file list.
std::vector<std::string> snapshot_targets(const std::vector<std::string>& offered);

// Collects entries in order until one would take the total past kSnapshotByteLimit; that one
// is dropped and nothing after it is looked at.
class SnapshotBuilder {
 public:
  std::size_t remaining() const { return kSnapshotByteLimit - total_; }
  bool full() const { return full_; }
  // False when the entry would pass the bound; the snapshot is then closed.
  bool add(std::string target, std::vector<std::uint8_t> data);
  // Records an entry seen to be larger than remaining() without its bytes.
  void overflow() { full_ = true; }
  ClipboardSnapshot take() { return std::move(snapshot_); }

 private:
  ClipboardSnapshot snapshot_;
  std::size_t total_ = 0;
  bool full_ = false;
};

}  // namespace corvane::x11
