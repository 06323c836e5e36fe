// The bound on a clipboard snapshot, one rule for both systems. A snapshot copies the user's
// clipboard into our memory; 30 MiB keeps a huge image from costing the grab seconds and hundreds
// of megabytes. Entries are kept in saving order until one would take the total past the bound:
// that one is dropped and nothing after it is looked at, so the user's huge clipboard is partly
// lost on restore, but a grab never copies more than the bound.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "platform/desktop.hpp"

namespace corvane {

inline constexpr std::size_t kSnapshotByteLimit = 31'457'280;

class SnapshotBuilder {
 public:
  // What an entry may still hold; a reader asks for no more than this.
  std::size_t remaining() const { return kSnapshotByteLimit - total_; }
  // False when the entry would pass the bound; the snapshot is then closed.
  bool add(std::string format, std::vector<std::uint8_t> data) {
    if (closed_) return false;
    if (data.size() > remaining()) {
      closed_ = true;
      return false;
    }
    total_ += data.size();
    snapshot_.entries.push_back({std::move(format), std::move(data)});
    return true;
  }
  // Records an entry seen to be larger than remaining() without its bytes.
  void overflow() { closed_ = true; }
  ClipboardSnapshot take() { return std::move(snapshot_); }

 private:
  ClipboardSnapshot snapshot_;
  std::size_t total_ = 0;
  bool closed_ = false;
};

}  // namespace corvane
