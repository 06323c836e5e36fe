// The bound on a clipboard snapshot, one rule for both systems. A snapshot copies the user's
// clipboard into our memory; 30 MiB keeps a huge image from costing the grab seconds and hundreds
// of megabytes. Entries are read in saving order (the well-known kinds first, so they are the
// last to be lost) until one would take the total past the bound: that one is dropped and
// nothing after it is looked at, so the user's huge clipboard is partly lost on restore, but a
// grab never copies more than the bound. The snapshot hands its entries back in the owner's
// own order, the order they are put back in: programs that take the first kind they know
// read the clipboard as its owner meant it.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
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
  // `place`: the entry's position among the owner's; by default after those added before.
  bool add(std::string format, std::vector<std::uint8_t> data, std::optional<long> place = {}) {
    if (closed_) return false;
    if (data.size() > remaining()) {
      closed_ = true;
      return false;
    }
    total_ += data.size();
    places_.push_back(place.value_or(places_.empty() ? 0 : places_.back() + 1));
    snapshot_.entries.push_back({std::move(format), std::move(data)});
    return true;
  }
  // Records an entry seen to be larger than remaining() without its bytes.
  void overflow() { closed_ = true; }
  ClipboardSnapshot take() {
    std::vector<std::size_t> order(places_.size());
    for (std::size_t i = 0; i < order.size(); ++i) order[i] = i;
    std::ranges::stable_sort(order,
                             [&](std::size_t a, std::size_t b) { return places_[a] < places_[b]; });
    ClipboardSnapshot sorted;
    for (std::size_t i : order) sorted.entries.push_back(std::move(snapshot_.entries[i]));
    places_.clear();
    snapshot_ = {};
    return sorted;
  }

 private:
  ClipboardSnapshot snapshot_;
  std::vector<long> places_;
  std::size_t total_ = 0;
  bool closed_ = false;
};

}  // namespace corvane
