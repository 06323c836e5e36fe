// Decoding the streamed body: pieces cut anywhere, broken bytes, and the end of the body.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/text.hpp"
#include "rewrite/piece_decoder.hpp"

namespace corvane {
namespace {

const std::string kFffd = "\xEF\xBF\xBD";

// The text each piece delivers, then what the end of the body delivers.
struct Delivery {
  std::vector<std::string> per_piece;
  std::string at_end;
};

Delivery decode_all(const std::vector<std::string>& pieces) {
  PieceDecoder decoder;
  Delivery delivery;
  for (const auto& piece : pieces) {
    std::string text;
    decoder.decode(piece, text);
    delivery.per_piece.push_back(text);
  }
  decoder.finish(delivery.at_end);
  return delivery;
}

TEST(PieceDecoder, DeliversWholeCharactersAcrossPieceBoundaries) {
  // "한" is ED 95 9C; "글" is EA B8 80; "👍" is F0 9F 91 8D.
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    std::vector<std::string> per_piece;
    std::string at_end;
  };
  const Case cases[] = {
      {"whole text", {"안녕하세요"}, {"안녕하세요"}, ""},
      {"syllable split 1 + 2", {"가\xED", "\x95\x9C다"}, {"가", "한다"}, ""},
      {"syllable split 2 + 1", {"\xED\x95", "\x9C"}, {"", "한"}, ""},
      {"one byte per piece", {"\xEA", "\xB8", "\x80"}, {"", "", "글"}, ""},
      {"emoji split 1 + 3", {"\xF0", "\x9F\x91\x8D!"}, {"", "👍!"}, ""},
      {"emoji split 3 + 1", {"a\xF0\x9F\x91", "\x8D"}, {"a", "👍"}, ""},
      {"empty pieces", {"", "a", ""}, {"", "a", ""}, ""},
      {"empty body", {}, {}, ""},
      {"latin", {"Q3 report, v2."}, {"Q3 report, v2."}, ""},
      // Broken bytes become U+FFFD and the text after them still arrives.
      {"stray continuation", {"가\x80나"}, {"가" + kFffd + "나"}, ""},
      {"invalid lead",
       {"a\xFF"
        "b\xC0\xAF"
        "c"},
       {"a" + kFffd + "b" + kFffd + kFffd + "c"},
       ""},
      {"cut sequence",
       {"\xED\x95"
        "a"},
       {kFffd + "a"},
       ""},
      {"surrogate",
       {"\xED\xA0\x80"
        "z"},
       {kFffd + kFffd + kFffd + "z"},
       ""},
      {"overlong three-byte", {"\xE0\x80\xAF"}, {kFffd + kFffd + kFffd}, ""},
      {"beyond U+10FFFF", {"\xF4\x90\x80\x80"}, {kFffd + kFffd + kFffd + kFffd}, ""},
      {"broken across pieces", {"가\xED\x95", "a나"}, {"가", kFffd + "a나"}, ""},
      {"broken by a new lead", {"\xEA", "\xEA\xB8\x80"}, {"", kFffd + "글"}, ""},
      // An incomplete tail waits, and the end of the body turns it into one U+FFFD.
      {"cut at the end", {"끝\xEA\xB8"}, {"끝"}, kFffd},
      {"lone lead at the end", {"a", "\xF0"}, {"a", ""}, kFffd},
  };
  for (const auto& c : cases) {
    const Delivery delivery = decode_all(c.pieces);
    EXPECT_EQ(delivery.per_piece, c.per_piece) << c.name;
    EXPECT_EQ(delivery.at_end, c.at_end) << c.name;
  }
}

// Whatever the cut, well-formed text comes out whole and in order.
TEST(PieceDecoder, EveryCutOfMixedTextGivesTheSameText) {
  const std::string text = "Q3 매출 자료 공유함. 👍 확인 부탁\n장소는 2층 회의실";
  for (std::size_t step = 1; step <= 7; ++step) {
    PieceDecoder decoder;
    std::string out;
    for (std::size_t at = 0; at < text.size(); at += step) {
      const std::size_t before = out.size();
      decoder.decode(std::string_view(text).substr(at, step), out);
      EXPECT_EQ(valid_utf8_prefix(std::string_view(out).substr(before)), out.size() - before);
    }
    EXPECT_FALSE(decoder.has_pending());
    decoder.finish(out);
    EXPECT_EQ(out, text) << "step " << step;
  }
}

}  // namespace
}  // namespace corvane
