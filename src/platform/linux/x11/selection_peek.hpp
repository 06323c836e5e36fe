// One small target of a selection, read on a connection of its own: the few marks the grab
// looks at beside the copied text, apart from the clipboard thread and its content.
#pragma once

#include <chrono>
#include <optional>
#include <string>

namespace corvane::x11 {

// The target's bytes when the selection's owner offers it (among its TARGETS) and hands it
// over within `bound` in one piece; nothing otherwise (no owner, not offered, refused, late,
// or sent in chunks, which no mark needs).
std::optional<std::string> peek_selection_target(const char* display_name, const char* selection,
                                                 const std::string& target,
                                                 std::chrono::milliseconds bound);

}  // namespace corvane::x11
