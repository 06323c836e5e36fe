// Any string: parsing never crashes, and whatever parses formats to a canonical string that
// parses back to the same shortcut and formats to itself.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "core/accelerator.hpp"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const auto parsed = corvane::parse_accelerator(text);
  if (!parsed) return 0;
  const std::string canonical = corvane::format_accelerator(*parsed);
  const auto again = corvane::parse_accelerator(canonical);
  if (!again || !(*again == *parsed)) __builtin_trap();
  if (corvane::format_accelerator(*again) != canonical) __builtin_trap();
  return 0;
}
