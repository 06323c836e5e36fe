#include "core/text.hpp"

namespace corvane {

namespace {

constexpr bool is_ascii(unsigned char byte) { return byte < 0x80; }

constexpr bool is_high_surrogate(char32_t unit) { return unit >= 0xD800 && unit <= 0xDBFF; }
constexpr bool is_low_surrogate(char32_t unit) { return unit >= 0xDC00 && unit <= 0xDFFF; }

void append_utf16(std::u16string& out, char32_t scalar) {
  if (scalar < 0x10000) {
    out.push_back(static_cast<char16_t>(scalar));
  } else {
    scalar -= 0x10000;
    out.push_back(static_cast<char16_t>(0xD800 + (scalar >> 10)));
    out.push_back(static_cast<char16_t>(0xDC00 + (scalar & 0x3FF)));
  }
}

// The start of the last scalar of a non-empty text: at most three continuation bytes back.
std::size_t last_scalar_start(std::string_view utf8) {
  std::size_t start = utf8.size() - 1;
  for (int steps = 0; steps < 3 && start > 0; ++steps) {
    if ((static_cast<unsigned char>(utf8[start]) & 0xC0) != 0x80) break;
    --start;
  }
  return start;
}

}  // namespace

DecodedScalar decode_utf8_scalar(std::string_view bytes) {
  using Kind = DecodedScalar::Kind;
  const auto lead = static_cast<unsigned char>(bytes[0]);
  if (is_ascii(lead)) return {lead, 1, Kind::Valid};

  std::size_t needed = 0;
  char32_t value = 0;
  unsigned char lower = 0x80;
  unsigned char upper = 0xBF;
  if (lead >= 0xC2 && lead <= 0xDF) {
    needed = 1;
    value = lead & 0x1F;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    needed = 2;
    value = lead & 0x0F;
    if (lead == 0xE0) lower = 0xA0;  // no overlong forms
    if (lead == 0xED) upper = 0x9F;  // no surrogates
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    needed = 3;
    value = lead & 0x07;
    if (lead == 0xF0) lower = 0x90;  // no overlong forms
    if (lead == 0xF4) upper = 0x8F;  // nothing past U+10FFFF
  } else {
    return {kReplacementCharacter, 1, Kind::Invalid};
  }

  std::size_t length = 1;
  for (std::size_t i = 0; i < needed; ++i) {
    if (length >= bytes.size()) return {kReplacementCharacter, length, Kind::Truncated};
    const auto byte = static_cast<unsigned char>(bytes[length]);
    if (byte < lower || byte > upper) return {kReplacementCharacter, length, Kind::Invalid};
    value = (value << 6) | (byte & 0x3F);
    lower = 0x80;
    upper = 0xBF;
    ++length;
  }
  return {value, length, Kind::Valid};
}

void append_utf8(std::string& out, char32_t scalar) {
  if (scalar > 0x10FFFF || (scalar >= 0xD800 && scalar <= 0xDFFF)) scalar = kReplacementCharacter;
  if (scalar < 0x80) {
    out.push_back(static_cast<char>(scalar));
  } else if (scalar < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (scalar >> 6)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else if (scalar < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (scalar >> 12)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (scalar >> 18)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((scalar >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (scalar & 0x3F)));
  }
}

std::u16string utf8_to_utf16(std::string_view utf8) {
  std::u16string out;
  out.reserve(utf8.size());
  std::size_t i = 0;
  while (i < utf8.size()) {
    const auto byte = static_cast<unsigned char>(utf8[i]);
    if (is_ascii(byte)) {
      out.push_back(byte);
      ++i;
      continue;
    }
    const DecodedScalar scalar = decode_utf8_scalar(utf8.substr(i));
    append_utf16(out, scalar.value);
    i += scalar.length;
  }
  return out;
}

std::string utf16_to_utf8(std::u16string_view utf16) {
  std::string out;
  out.reserve(utf16.size() * 3);
  for (std::size_t i = 0; i < utf16.size(); ++i) {
    char32_t unit = utf16[i];
    if (is_high_surrogate(unit) && i + 1 < utf16.size() && is_low_surrogate(utf16[i + 1])) {
      const char32_t low = utf16[++i];
      append_utf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
    } else {
      append_utf8(out, unit);  // a lone surrogate becomes U+FFFD there
    }
  }
  return out;
}

std::string sanitize_utf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  std::size_t i = 0;
  while (i < bytes.size()) {
    const DecodedScalar scalar = decode_utf8_scalar(bytes.substr(i));
    if (scalar.kind == DecodedScalar::Kind::Valid) {
      out.append(bytes.substr(i, scalar.length));
    } else {
      append_utf8(out, kReplacementCharacter);
    }
    i += scalar.length;
  }
  return out;
}

bool is_valid_utf8(std::string_view bytes) {
  std::size_t i = 0;
  while (i < bytes.size()) {
    if (is_ascii(static_cast<unsigned char>(bytes[i]))) {
      ++i;
      continue;
    }
    const DecodedScalar scalar = decode_utf8_scalar(bytes.substr(i));
    if (scalar.kind != DecodedScalar::Kind::Valid) return false;
    i += scalar.length;
  }
  return true;
}

std::string_view trim_white_space(std::string_view utf8) {
  while (!utf8.empty()) {
    const DecodedScalar front = decode_utf8_scalar(utf8);
    if (front.kind != DecodedScalar::Kind::Valid || !is_white_space(front.value)) break;
    utf8.remove_prefix(front.length);
  }
  while (!utf8.empty()) {
    // A lead byte is never a continuation byte, so stepping back to it finds the same
    // boundary a forward decode would; white space is always a complete, valid sequence.
    const std::size_t start = last_scalar_start(utf8);
    const DecodedScalar back = decode_utf8_scalar(utf8.substr(start));
    if (back.kind != DecodedScalar::Kind::Valid || start + back.length != utf8.size() ||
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
  std::size_t i = 0;
  while (i < utf8.size()) {
    if (is_ascii(static_cast<unsigned char>(utf8[i]))) {
      ++i;
    } else {
      i += decode_utf8_scalar(utf8.substr(i)).length;
    }
    ++count;
  }
  return count;
}

}  // namespace corvane
