// The fast UTF-8 validator: where well-formed text stops, block by block and byte by byte.
#include <string>
#include <string_view>

#include <gtest/gtest.h>

#include "core/utf8.hpp"

namespace corvane {
namespace {

TEST(Utf8, ValidPrefixStopsAtTheFirstBadOrCutSequence) {
  struct Case {
    std::string bytes;
    std::size_t prefix;
  };
  const Case cases[] = {
      {"", 0},
      {"abcdefghijklmnopqrstuvwxyz", 26},
      {"abcdefgh\x80", 8},
      {"한국어", 9},
      {"한국\xEC\x96", 6},
      {"\xC2\xA0\xDF\xBF", 4},
      {"\xC1\xBF", 0},
      {"\xEF\xBF\xBF\xF4\x8F\xBF\xBF", 7},
      {"\xF5\x80\x80\x80", 0},
      {"\xED\x9F\xBF\xED\xA0\x80", 3},
  };
  for (const auto& c : cases) EXPECT_EQ(valid_utf8_prefix(c.bytes), c.prefix) << c.bytes;
}

// The block-wise fast path must stop exactly where a plain scalar walk stops. Long texts with
// one damaged byte put the damage at every offset inside and across the fast path's blocks.
// The walk is the scalar decoder, which shares only the lead-byte rule with the fast path
// (and that rule is pinned by the case tables here and in the text tests).
std::size_t reference_valid_prefix(std::string_view bytes) {
  std::size_t at = 0;
  while (at < bytes.size()) {
    const DecodedScalar scalar = decode_utf8_scalar(bytes.substr(at));
    if (scalar.kind != DecodedScalar::Kind::Valid) return at;
    at += scalar.length;
  }
  return at;
}

TEST(Utf8, FastPathAgreesWithAByteByByteWalk) {
  const std::string base =
      "다음 주 월요일 10시에 미팅을 진행합니다. 👍 Q3 매출 자료를 공유드립니다. "
      "확인 부탁드립니다. 장소는 2층 회의실입니다.";
  const unsigned char damage[] = {0x80, 0xBF, 0xC0, 0xE0, 0xED, 0xF0, 0xF4, 0xFF, 'a'};
  std::size_t checked = 0;
  for (std::size_t at = 0; at < base.size(); ++at) {
    for (const unsigned char byte : damage) {
      std::string text = base + base;
      text[at + base.size() / 2] = static_cast<char>(byte);
      ASSERT_EQ(valid_utf8_prefix(text), reference_valid_prefix(text)) << "at " << at;
      const std::string cut = text.substr(0, at + base.size() / 2 + 1);
      ASSERT_EQ(valid_utf8_prefix(cut), reference_valid_prefix(cut)) << "cut at " << at;
      ++checked;
    }
  }
  EXPECT_GT(checked, 0u);
}

}  // namespace
}  // namespace corvane
