// Accelerator strings: a shortcut written as tokens joined by '+'.
#pragma once

#include <expected>
#include <string>
#include <string_view>

namespace corvane {

struct Shortcut {
  bool shift = false;
  bool control = false;
  bool alt = false;
  bool super = false;
  std::string code;  // W3C UI Events KeyboardEvent code, e.g. "KeyK", "Digit1", "Space"

  bool operator==(const Shortcut&) const = default;
};

// Parses the accepted form (any modifier order and case, short key names); fails on an empty
// token, a second key, an unknown token or a missing key.
std::expected<Shortcut, std::string> parse_accelerator(std::string_view text);
// The canonical form: shift, control, alt, super in that order, then the key's code name.
std::string format_accelerator(const Shortcut& shortcut);

inline constexpr std::string_view kDefaultAccelerator = "shift+control+Space";

}  // namespace corvane
