// How deeply a JSON value nests. Writing a value walks it recursively, so a store accepts
// only values shallow enough that the walk can never exhaust a thread's stack.
#pragma once

#include <cstddef>

#include <nlohmann/json.hpp>

namespace corvane {

// Settings are a handful of flat keys and one array of small objects; 64 levels leave
// plenty of room for hand edits while keeping the recursive writer's stack use tiny.
inline constexpr std::size_t kMaxSettingsNesting = 64;

// True when the value nests no deeper than max_depth (a scalar has depth 0, [] depth 1).
// Walks without recursion, so any input is safe to check.
bool nesting_within(const nlohmann::json& value, std::size_t max_depth);

}  // namespace corvane
