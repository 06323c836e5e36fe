// UTF-8 decoding, written once for every room: the maximal-subpart rule (each ill-formed
// sequence becomes one U+FFFD, the way browsers and the Unicode standard recommend, so a single
// bad byte never swallows the valid text after it) and a validator that runs at memory speed,
// since the piece decoder passes every byte the service streams through it.
#pragma once

#include <cstddef>
#include <string_view>

namespace corvane {

inline constexpr char32_t kReplacementCharacter = U'\uFFFD';

// One step of decoding: the scalar value at the front of the bytes (U+FFFD for an ill-formed
// sequence) and how many bytes it took. `bytes` must not be empty.
struct DecodedScalar {
  enum class Kind {
    Valid,
    Invalid,    // ill-formed: value is U+FFFD, length the maximal subpart
    Truncated,  // a well-formed start that the bytes end inside; a stream may complete it
  };
  char32_t value;
  std::size_t length;
  Kind kind;
};
DecodedScalar decode_utf8_scalar(std::string_view bytes);

// Length of the longest prefix of bytes that is well-formed UTF-8.
std::size_t valid_utf8_prefix(std::string_view bytes);

namespace utf8_detail {

// The range the first continuation byte must fall in for a lead byte; later ones are 80..BF.
// These exclusions rule out overlong forms, surrogates and code points above U+10FFFF.
struct LeadRule {
  unsigned char length;  // 0 = not a lead byte
  unsigned char first_low;
  unsigned char first_high;
};

constexpr LeadRule lead_rule(unsigned char lead) {
  if (lead < 0x80) return {1, 0, 0};
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

// Decodes one scalar at p (p < end). Inline so the conversion loops keep it in registers.
inline DecodedScalar decode_at(const unsigned char* p, const unsigned char* end) {
  using Kind = DecodedScalar::Kind;
  const unsigned char lead = p[0];
  if (lead < 0x80) return {lead, 1, Kind::Valid};
  const LeadRule rule = lead_rule(lead);
  if (rule.length == 0) return {kReplacementCharacter, 1, Kind::Invalid};

  // The lead's payload bits: five for a two-byte form, four for three, three for four.
  char32_t value = lead & (0x7FU >> rule.length);
  unsigned char low = rule.first_low;
  unsigned char high = rule.first_high;
  const auto available = static_cast<std::size_t>(end - p);
  std::size_t length = 1;
  while (length < rule.length) {
    if (length >= available) return {kReplacementCharacter, length, Kind::Truncated};
    const unsigned char byte = p[length];
    if (byte < low || byte > high) return {kReplacementCharacter, length, Kind::Invalid};
    value = (value << 6) | (byte & 0x3FU);
    low = 0x80;
    high = 0xBF;
    ++length;
  }
  return {value, length, Kind::Valid};
}

}  // namespace utf8_detail
}  // namespace corvane
