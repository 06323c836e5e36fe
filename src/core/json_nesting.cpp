/*
 * Checks nesting depth with a heap-allocated work list instead of recursion, leaving at the first
 * container that is too deep.
 */
#include "core/json_nesting.hpp"

#include <utility>
#include <vector>

namespace corvane {

bool nesting_within(const nlohmann::json& value, std::size_t max_depth) {
  std::vector<std::pair<const nlohmann::json*, std::size_t>> pending{{&value, 0}};
  while (!pending.empty()) {
    const auto [node, depth] = pending.back();
    pending.pop_back();
    if (!node->is_structured() || node->empty()) {
      if (node->is_structured() && depth + 1 > max_depth) return false;
      continue;
    }
    // For [[1]] and a limit of 1, the outer array passes with 0 + 1, and the inner one fails with
    // 1 + 1.
    if (depth + 1 > max_depth) return false;
    for (const auto& child : *node) pending.emplace_back(&child, depth + 1);
  }
  return true;
}

}  // namespace corvane
