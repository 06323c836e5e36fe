#include "rewrite/utf8.hpp"

#include <cstdint>
#include <cstring>

namespace corvane {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

// The range the first continuation byte must fall in for a lead byte; later ones are 80..BF.
// These exclusions rule out overlong forms, surrogates and code points above U+10FFFF.
struct LeadRule {
  unsigned char length;   // 0 = not a lead byte
  unsigned char first_low;
  unsigned char first_high;
};

constexpr LeadRule lead_rule(unsigned char lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return {2, 0x80, 0xBF};
  if (lead == 0xE0) return {3, 0xA0, 0xBF};
  if (lead == 0xED) return {3, 0x80, 0x9F};
  if (lead >= 0xE1 && lead <= 0xEF) return {3, 0x80, 0xBF};
  if (lead == 0xF0) return {4, 0x90, 0xBF};
  if (lead >= 0xF1 && lead <= 0xF3) return {4, 0x80, 0xBF};
  if (lead == 0xF4) return {4, 0x80, 0x8F};
  return {0, 0, 0};
}

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  std::size_t i = 0;
  while (i < n) {
    const unsigned char lead = p[i];
    if (lead < 0x80) {
      // Latin text, digits and punctuation: skip eight bytes at a time.
      while (i + 8 <= n) {
        std::uint64_t word;
        std::memcpy(&word, p + i, 8);
        if ((word & kHighBits) != 0) break;
        i += 8;
      }
      while (i < n && p[i] < 0x80) ++i;
      continue;
    }
    // Hangul and most CJK: lead E1..EC or EE..EF with two plain continuation bytes. This is
    // the hot loop for Korean text, so it is checked first and kept branch-light.
    if (lead >= 0xE1 && lead != 0xED && lead <= 0xEF) {
      if (i + 3 > n || !is_continuation(p[i + 1]) || !is_continuation(p[i + 2])) return i;
      i += 3;
      continue;
    }
    const LeadRule rule = lead_rule(lead);
    if (rule.length == 0 || i + rule.length > n) return i;
    if (p[i + 1] < rule.first_low || p[i + 1] > rule.first_high) return i;
    for (std::size_t k = 2; k < rule.length; ++k) {
      if (!is_continuation(p[i + k])) return i;
    }
    i += rule.length;
  }
  return n;
}

Utf8Stop classify_utf8_stop(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const LeadRule rule = lead_rule(p[0]);
  if (rule.length == 0) return {1, false};
  for (std::size_t k = 1; k < rule.length; ++k) {
    if (k >= bytes.size()) return {k, true};
    const unsigned char low = k == 1 ? rule.first_low : 0x80;
    const unsigned char high = k == 1 ? rule.first_high : 0xBF;
    if (p[k] < low || p[k] > high) return {k, false};
  }
  // A whole well-formed sequence; callers never ask about one, but it is not broken.
  return {rule.length, false};
}

}  // namespace corvane
