#include "core/text.hpp"

#include <cstdint>
#include <cstring>

namespace corvane {

namespace {

using Kind = DecodedScalar::Kind;
using Byte = unsigned char;

constexpr bool is_continuation(Byte byte) { return (byte & 0xC0) == 0x80; }

constexpr bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

// True when the eight bytes at p are all ASCII: lets the loops skip Latin runs a word at a time.
inline bool eight_ascii(const Byte* p) {
  std::uint64_t word = 0;
  std::memcpy(&word, p, sizeof word);
  return (word & 0x8080808080808080ULL) == 0;
}

using utf8_detail::decode_at;

inline const Byte* begin_of(std::string_view text) {
  return reinterpret_cast<const Byte*>(text.data());
}

inline char16_t* put_utf16(char16_t* out, char32_t scalar) {
  if (scalar < 0x10000) {
    *out++ = static_cast<char16_t>(scalar);
  } else {
    scalar -= 0x10000;
    *out++ = static_cast<char16_t>(0xD800 + (scalar >> 10));
    *out++ = static_cast<char16_t>(0xDC00 + (scalar & 0x3FF));
  }
  return out;
}

inline char* put_utf8(char* out, char32_t scalar) {
  if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = kReplacementCharacter;
  if (scalar < 0x80) {
    *out++ = static_cast<char>(scalar);
  } else if (scalar < 0x800) {
    *out++ = static_cast<char>(0xC0 | (scalar >> 6));
    *out++ = static_cast<char>(0x80 | (scalar & 0x3F));
  } else if (scalar < 0x10000) {
    *out++ = static_cast<char>(0xE0 | (scalar >> 12));
    *out++ = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (scalar & 0x3F));
  } else {
    *out++ = static_cast<char>(0xF0 | (scalar >> 18));
    *out++ = static_cast<char>(0x80 | ((scalar >> 12) & 0x3F));
    *out++ = static_cast<char>(0x80 | ((scalar >> 6) & 0x3F));
    *out++ = static_cast<char>(0x80 | (scalar & 0x3F));
  }
  return out;
}

// The start of the last scalar of a non-empty text: at most three continuation bytes back.
std::size_t last_scalar_start(std::string_view utf8) {
  std::size_t start = utf8.size() - 1;
  for (int steps = 0; steps < 3 && start > 0; ++steps) {
    if (!is_continuation(static_cast<Byte>(utf8[start]))) break;
    --start;
  }
  return start;
}

}  // namespace

void append_utf8(std::string& out, char32_t scalar) {
  char buffer[4];
  out.append(buffer, put_utf8(buffer, scalar));
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  // Never more UTF-16 units than UTF-8 bytes (a four-byte sequence gives two units).
  std::u16string out(utf8.size(), u'\0');
  char16_t* o = out.data();
  const Byte* p = begin_of(utf8);
  const Byte* const end = p + utf8.size();
  while (p < end) {
    if (end - p >= 8 && eight_ascii(p)) {
      for (int i = 0; i < 8; ++i) *o++ = p[i];
      p += 8;
      continue;
    }
    const DecodedScalar scalar = decode_at(p, end);
    o = put_utf16(o, scalar.value);
    p += scalar.length;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
  std::string out(utf16.size() * 3, '\0');  // a unit gives at most three bytes, a pair four
  char* o = out.data();
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    const char32_t unit = utf16[i];
    if (unit < 0x80) {
      *o++ = static_cast<char>(unit);
    } else if (is_high_surrogate(unit) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      const char32_t low = utf16[++i];
      o = put_utf8(o, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      o = put_utf8(o, unit);  // a lone surrogate becomes U+FFFD there
    }
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

std::string sanitize_utf8(std::string_view bytes) {
  // U+FFFD takes three bytes and replaces at least one, so the text at most triples.
  std::string out(bytes.size() * 3, '\0');
  char* o = out.data();
  const Byte* p = begin_of(bytes);
  const Byte* const end = p + bytes.size();
  while (p < end) {
    if (end - p >= 8 && eight_ascii(p)) {
      std::memcpy(o, p, 8);
      o += 8;
      p += 8;
      continue;
    }
    const DecodedScalar scalar = decode_at(p, end);
    if (scalar.kind == Kind::Valid) {
      std::memcpy(o, p, scalar.length);
      o += scalar.length;
    } else {
      o = put_utf8(o, kReplacementCharacter);
    }
    p += scalar.length;
  }
  out.resize(static_cast<std::size_t>(o - out.data()));
  return out;
}

bool is_valid_utf8(std::string_view bytes) { return valid_utf8_prefix(bytes) == bytes.size(); }

std::string_view trim_white_space(std::string_view utf8) {
  while (!utf8.empty()) {
    const DecodedScalar front = decode_utf8_scalar(utf8);
    if (front.kind != Kind::Valid || !is_white_space(front.value)) break;
    utf8.remove_prefix(front.length);
  }
  while (!utf8.empty()) {
    // A lead byte is never a continuation byte, so stepping back to it finds the same
    // boundary a forward decode would; white space is always a complete, valid sequence.
    const std::size_t start = last_scalar_start(utf8);
    const DecodedScalar back = decode_utf8_scalar(utf8.substr(start));
    if (back.kind != Kind::Valid || start + back.length != utf8.size() ||
        !is_white_space(back.value)) {
      break;
    }
    utf8.remove_suffix(back.length);
  }
  return utf8;
}

bool is_blank(std::string_view utf8) { return trim_white_space(utf8).empty(); }

std::size_t count_scalar_values(std::string_view utf8) {
  std::size_t count = 0;
  const Byte* p = begin_of(utf8);
  const Byte* const end = p + utf8.size();
  while (p < end) {
    if (end - p >= 8 && eight_ascii(p)) {
      count += 8;
      p += 8;
      continue;
    }
    p += decode_at(p, end).length;
    ++count;
  }
  return count;
}

}  // namespace corvane
