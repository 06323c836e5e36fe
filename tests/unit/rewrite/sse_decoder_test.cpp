// The event-stream decoder: each rule of the format, on the whole stream and on every way of
// cutting it into two and three pieces, and one byte at a time.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "rewrite/sse_decoder.hpp"

namespace corvane {
namespace {

using Events = std::vector<std::string>;

// Feeds event streams to SseDecoder in chosen pieces and compares the data of the events it hands
// out. decode() uses a new decoder for each call, so nothing carries over between streams, and it
// reports the status of the last feed through the optional pointer. The table of streams goes
// through every cut into up to three pieces; the tests after it cover a line end split between
// pieces, the size bound and a handler that asks to stop.
Events decode(const std::vector<std::string_view>& pieces, std::size_t bound = 1 << 20,
              SseDecoder::Status* status = nullptr) {
  SseDecoder decoder(bound);
  Events events;
  SseDecoder::Status last = SseDecoder::Status::Reading;
  for (const auto piece : pieces) {
    last = decoder.feed_to(piece, [&](std::string_view data) {
      // Copied into a string, so the list does not depend on how long the decoder keeps the view
      // valid.
      events.emplace_back(data);
      return true;
    });
  }
  if (status != nullptr) *status = last;
  return events;
}

struct Case {
  const char* name;
  std::string stream;
  Events events;
};

// A blank line hands out the event. In "data: c\\r\\r\\n" the first CR ends the line and the CRLF
// is the blank one. One bare "data" line gives an empty event, and two give "\\n", the line feed
// that joins two empty values. An incomplete mark stays in the field name, so that line is not
// data and only "b" comes out.
const Case kCases[] = {
    {"data with a space", "data: 안녕\n\n", {"안녕"}},
    {"data without the space", "data:안녕\n\n", {"안녕"}},
    {"only one space is taken", "data:  two\n\n", {" two"}},
    {"crlf line ends", "data: a\r\n\r\ndata: b\r\n\r\n", {"a", "b"}},
    {"crlf inside one event", "data: a\r\ndata: b\r\n\r\n", {"a\nb"}},
    {"cr line ends", "data: a\r\rdata: b\r\r", {"a", "b"}},
    {"mixed line ends", "data: a\r\n\ndata: b\n\r\ndata: c\r\r\n", {"a", "b", "c"}},
    {"comments", ": keep-alive\n\n:\ndata: x\n: between\n\n", {"x"}},
    {"other fields are ignored",
     "event: delta\nid: 7\nretry: 100\nfoo: bar\nDATA: no\ndata: x\n\n",
     {"x"}},
    {"data lines of one event joined with a line feed", "data: a\ndata: b\ndata:\n\n",
     {"a\nb\n"}},
    {"a field without a colon has an empty value", "data\n\ndata\ndata\n\n", {"", "\n"}},
    {"a colon inside the value stays", "data: {\"a\":\"b: c\"}\n\n", {"{\"a\":\"b: c\"}"}},
    {"blank lines without data dispatch nothing", "\n\n\r\n\rid: 1\n\n", {}},
    {"an event still open at the end is dropped", "data: a\n\ndata: b\n", {"a"}},
    {"a line still open at the end is dropped", "data: a\n\ndata: b", {"a"}},
    {"one leading byte-order mark is dropped", "\xEF\xBB\xBF" "data: a\n\n", {"a"}},
    {"a second mark is part of the field name", "\xEF\xBB\xBF\xEF\xBB\xBF" "data: a\n\n", {}},
    {"bytes that only start like a mark are data", "\xEF\xBB" "data: a\n\ndata: b\n\n", {"b"}},
    {"broken bytes become replacement characters", "data: a\xFF" "b\n\n", {"a\uFFFDb"}},
    {"done is an event like any other", "data: [DONE]\n\n", {"[DONE]"}},
};

TEST(SseDecoder, FollowsTheEventStreamRulesWhereverThePiecesAreCut) {
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const std::string_view stream = c.stream;
    EXPECT_EQ(decode({stream}), c.events) << "whole";
    std::vector<std::string_view> bytes;
    for (std::size_t i = 0; i < stream.size(); ++i) bytes.push_back(stream.substr(i, 1));
    EXPECT_EQ(decode(bytes), c.events) << "one byte a piece";
    for (std::size_t i = 0; i <= stream.size(); ++i) {
      // Starting j at i also tries empty pieces, and the outer values cover cuts into two. A
      // stream of 9 bytes gives 55 pairs.
      for (std::size_t j = i; j <= stream.size(); ++j) {
        EXPECT_EQ(decode({stream.substr(0, i), stream.substr(i, j - i), stream.substr(j)}),
                  c.events)
            << "cut at " << i << " and " << j;
      }
    }
  }
}

// An empty piece must not make the decoder forget the CR before it: in the second stream the first
// LF still belongs to that CR, and only the second LF is the blank line that hands out "a".
TEST(SseDecoder, ACarriageReturnEndingAPieceTakesTheLineFeedOpeningTheNext) {
  // Taken as two line ends, the LF would make a blank line and split the event in two.
  EXPECT_EQ(decode({"data: a\r", "\ndata: b\r", "\n\r", "\n"}), Events{"a\nb"});
  // Yet an LF that comes later, after other bytes, is a line end of its own.
  EXPECT_EQ(decode({"data: a\r", "", "\n", "\n"}), Events{"a"});
}

// The bound covers one line and also the joined data of one event. With 12, "data: 12345" is 11
// bytes and fits, but five more make 16. With 8, each "data:123" just fits, while three values
// joined by line feeds come to 11. Events handed out before the limit, like "ok", stay delivered.
TEST(SseDecoder, ALineOrAnEventPastTheBoundEndsTheDecoding) {
  SseDecoder::Status status{};
  EXPECT_EQ(decode({"data: 12345", "67890"}, 12, &status), Events{});
  EXPECT_EQ(status, SseDecoder::Status::TooLong) << "a line that never ends";
  EXPECT_EQ(decode({"data:123\ndata:123\ndata:123\n\n"}, 8, &status), Events{});
  EXPECT_EQ(status, SseDecoder::Status::TooLong) << "an event of many short lines";
  EXPECT_EQ(decode({"data: ok\n\n", "data: 123456789\n\n", "data: late\n\n"}, 12, &status),
            Events{"ok"});
  EXPECT_EQ(status, SseDecoder::Status::TooLong) << "nothing after it is read";
}

TEST(SseDecoder, AHandlerThatStopsIsGivenNothingMore) {
  SseDecoder decoder;
  Events events;
  auto stop_after_first = [&](std::string_view data) {
    events.emplace_back(data);
    return false;
  };
  EXPECT_EQ(decoder.feed_to("data: a\n\ndata: b\n\n", stop_after_first),
            SseDecoder::Status::Stopped);
  // The stop is lasting: "b" in the same piece is held back, and a later feed reports Stopped
  // again without calling the handler.
  EXPECT_EQ(decoder.feed_to("data: c\n\n", stop_after_first), SseDecoder::Status::Stopped);
  EXPECT_EQ(events, Events{"a"});
}

}  // namespace
}  // namespace corvane
