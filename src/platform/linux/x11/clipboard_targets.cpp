#include "platform/linux/x11/clipboard_targets.hpp"

#include <algorithm>

namespace corvane::x11 {

std::vector<std::string> snapshot_targets(const std::vector<std::string>& offered) {
  auto offers = [&](const std::string& t) {
    return std::ranges::find(offered, t) != offered.end();
  };
  std::vector<std::string> order;
  for (const char* t : {kTextTarget, "text/html", "text/rtf"}) {
    if (offers(t)) order.emplace_back(t);
  }
  if (offers("image/png")) {
    order.emplace_back("image/png");
  } else if (auto it = std::ranges::find_if(
                 offered, [](const std::string& t) { return t.starts_with("image/"); });
             it != offered.end()) {
    order.push_back(*it);
  }
  if (offers("text/uri-list")) order.emplace_back("text/uri-list");
  return order;
}

bool SnapshotBuilder::add(std::string target, std::vector<std::uint8_t> data) {
  if (full_) return false;
  if (data.size() > remaining()) {
    full_ = true;
    return false;
  }
  total_ += data.size();
  snapshot_.entries.push_back({std::move(target), std::move(data)});
  return true;
}

}  // namespace corvane::x11
