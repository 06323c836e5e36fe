// UTF-8 <-> the UTF-16 wchar_t strings of the W Win32 calls (wchar_t is 16 bits on Windows).
#pragma once

#include <string>
#include <string_view>

#include "core/text.hpp"

namespace corvane::win {

inline std::wstring to_wide(std::string_view utf8) {
  const std::u16string units = utf8_to_utf16(utf8);
  return std::wstring(units.begin(), units.end());
}

// Unpaired surrogates become U+FFFD.
inline std::string from_wide(std::wstring_view wide) {
  return utf16_to_utf8(std::u16string(wide.begin(), wide.end()));
}

}  // namespace corvane::win
