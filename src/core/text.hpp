// Text helpers shared by every room, over the one decoder of core/utf8.hpp: UTF-8 <-> UTF-16,
// Unicode White_Space trimming and counting scalar values. Conversions are lossy on purpose:
// text from the clipboard or the service may be broken, and a U+FFFD in its place is better
// than losing the rest.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

#include "core/utf8.hpp"

namespace corvane {

// Appends the UTF-8 form of a scalar value (a surrogate or a value past U+10FFFF becomes
// U+FFFD).
void append_utf8(std::string& out, char32_t scalar);

std::u16string utf8_to_utf16(std::string_view utf8);
std::string utf16_to_utf8(std::u16string_view utf16);  // unpaired surrogates -> U+FFFD
std::string sanitize_utf8(std::string_view bytes);     // ill-formed sequences -> U+FFFD

bool is_valid_utf8(std::string_view bytes);

// The characters with the Unicode White_Space property.
constexpr bool is_white_space(char32_t c) {
  return (c >= 0x09 && c <= 0x0D) || c == 0x20 || c == 0x85 || c == 0xA0 || c == 0x1680 ||
         (c >= 0x2000 && c <= 0x200A) || c == 0x2028 || c == 0x2029 || c == 0x202F || c == 0x205F ||
         c == 0x3000;
}

// The text without White_Space characters at either end (a view into the argument).
std::string_view trim_white_space(std::string_view utf8);
// Empty or White_Space only.
bool is_blank(std::string_view utf8);

// Unicode scalar values in the text; each ill-formed sequence counts as the one U+FFFD it
// would decode to.
std::size_t count_scalar_values(std::string_view utf8);

}  // namespace corvane
