#include "core/utf8.hpp"

#include <array>
#include <cstdint>
#include <cstring>

namespace corvane {
namespace {

constexpr std::uint64_t kHighBits = 0x8080808080808080ULL;

bool is_continuation(unsigned char byte) { return (byte & 0xC0U) == 0x80U; }

using utf8_detail::lead_rule;
using utf8_detail::LeadRule;

// A shift-based DFA for long runs: each byte's row holds, for every state, the next state at
// that state's bit offset, so one step is a load and a shift with no branch. ERROR is 0, so it
// stays ERROR. The states mirror lead_rule(): which continuation bytes may come next.
enum DfaState : std::uint64_t {
  kError = 0,
  kAccept = 6,
  kTail1 = 12,  // one continuation byte 80..BF to go
  kTail2 = 18,
  kTail3 = 24,
  kAfterE0 = 30,  // A0..BF, then one more
  kAfterED = 36,  // 80..9F, then one more
  kAfterF0 = 42,  // 90..BF, then two more
  kAfterF4 = 48,  // 80..8F, then two more
};

constexpr std::uint64_t dfa_row(unsigned byte) {
  std::uint64_t row = 0;
  auto go = [&row](DfaState from, DfaState to) { row |= static_cast<std::uint64_t>(to) << from; };
  const LeadRule rule = lead_rule(static_cast<unsigned char>(byte));
  if (rule.length == 1) go(kAccept, kAccept);
  if (rule.length == 2) go(kAccept, kTail1);
  if (rule.length == 3) go(kAccept, byte == 0xE0 ? kAfterE0 : byte == 0xED ? kAfterED : kTail2);
  if (rule.length == 4) go(kAccept, byte == 0xF0 ? kAfterF0 : byte == 0xF4 ? kAfterF4 : kTail3);
  if (byte >= 0x80 && byte <= 0xBF) {
    go(kTail1, kAccept);
    go(kTail2, kTail1);
    go(kTail3, kTail2);
    // The four leads whose first continuation byte is narrowed, by their own rule.
    auto first_fits = [byte](unsigned char lead) {
      const LeadRule narrowed = lead_rule(lead);
      return byte >= narrowed.first_low && byte <= narrowed.first_high;
    };
    if (first_fits(0xE0)) go(kAfterE0, kTail1);
    if (first_fits(0xED)) go(kAfterED, kTail1);
    if (first_fits(0xF0)) go(kAfterF0, kTail2);
    if (first_fits(0xF4)) go(kAfterF4, kTail2);
  }
  return row;
}

constexpr auto kDfa = [] {
  std::array<std::uint64_t, 256> rows{};
  for (unsigned byte = 0; byte < 256; ++byte) rows[byte] = dfa_row(byte);
  return rows;
}();

// Bytes per DFA block: long enough to amortise the error check, short enough that a broken
// block costs little to rescan.
constexpr std::size_t kDfaBlock = 64;

bool block_is_ascii(const unsigned char* p) {
  std::uint64_t any = 0;
  for (std::size_t k = 0; k < kDfaBlock; k += 8) {
    std::uint64_t word;
    std::memcpy(&word, p + k, 8);
    any |= word;
  }
  return (any & kHighBits) == 0;
}

std::size_t precise_valid_prefix(const unsigned char* p, std::size_t n) {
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

}  // namespace

std::size_t valid_utf8_prefix(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  const std::size_t n = bytes.size();
  // Whole blocks through the DFA; a block that ends in the middle of a character carries its
  // state into the next one.
  std::size_t i = 0;
  std::uint64_t state = kAccept;
  while (i + kDfaBlock <= n) {
    if (state == kAccept && block_is_ascii(p + i)) {
      i += kDfaBlock;
      continue;
    }
    std::uint64_t next = state;
    for (std::size_t k = 0; k < kDfaBlock; ++k) next = kDfa[p[i + k]] >> (next & 63);
    next &= 63;
    if (next == kError) break;
    state = next;
    i += kDfaBlock;
  }
  // The exact stop is found byte by byte from the last character boundary before i: all bytes
  // before i are well-formed, so backing over continuation bytes finds the lead.
  if (state != kAccept) {
    while (i > 0 && is_continuation(p[i - 1])) --i;
    --i;
  }
  return i + precise_valid_prefix(p + i, n - i);
}

DecodedScalar decode_utf8_scalar(std::string_view bytes) {
  const auto* p = reinterpret_cast<const unsigned char*>(bytes.data());
  return utf8_detail::decode_at(p, p + bytes.size());
}

}  // namespace corvane
