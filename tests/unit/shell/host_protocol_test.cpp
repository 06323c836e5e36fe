// The backend <-> page host socket: frames survive any split of the byte stream, a malformed
// stream is refused for good, and a channel never blocks its loop on a peer that is slow to read.
#include "platform/linux/host_protocol/host_protocol.hpp"
#include "platform/linux/host_protocol/frame_channel.hpp"

#include <sys/socket.h>
#include <unistd.h>

#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace corvane::linux_host_protocol {
namespace {

// Builds a frame by hand so that tests can send what encode_frame would not. The length is four
// bytes, lowest first, and counts the operation, the label and the payload: 2 means an empty
// payload, and 300 is sent as 2c 01 00 00.
std::string raw_frame(std::uint32_t length, std::uint8_t op, std::uint8_t label) {
  std::string out;
  for (int shift = 0; shift < 32; shift += 8)
    out.push_back(static_cast<char>((length >> shift) & 0xff));
  out.push_back(static_cast<char>(op));
  out.push_back(static_cast<char>(label));
  return out;
}

// Compares the decoded frames field by field with those sent, for three ways of cutting up the
// same stream.
TEST(HostProtocol, FramesComeBackWholeHoweverTheBytesAreSplit) {
  // The payload with a zero byte is given its length, or it would end at the zero: 14 bytes are
  // nine of Korean, the zero and four letters.
  const std::vector<Frame> sent{
      {HostOp::Deliver, WindowLabel::Settings, "window.__corvane_receive({\"kind\":\"event\"})"},
      {HostOp::Show, WindowLabel::Popup, ""},
      {HostOp::PageMessage, WindowLabel::Popup, std::string("한국어\0bytes", 14)},
      {HostOp::Move, WindowLabel::Popup, R"({"x":-10,"y":2400})"},
      {HostOp::ShowTooltip, std::nullopt, R"({"x":5,"y":6})"},
  };
  std::string stream;
  for (const auto& frame : sent) stream += encode_frame(frame);
  // Single bytes split every field. Pieces of five end the first one between operation and label,
  // after the four length bytes. The whole stream at once must yield all frames from one call.
  for (std::size_t piece : {std::size_t{1}, std::size_t{5}, stream.size()}) {
    FrameReader reader;
    std::vector<Frame> received;
    for (std::size_t at = 0; at < stream.size(); at += piece) {
      auto frames = reader.feed(std::string_view(stream).substr(at, piece));
      ASSERT_TRUE(frames.has_value()) << frames.error();
      for (auto& frame : *frames) received.push_back(std::move(frame));
    }
    ASSERT_EQ(received.size(), sent.size()) << "pieces of " << piece;
    for (std::size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(received[i].op, sent[i].op);
      EXPECT_EQ(received[i].label, sent[i].label);
      EXPECT_EQ(received[i].payload, sent[i].payload);
    }
  }
}

// The length is judged by itself: a length of 1 cannot hold operation and label, and one past the
// bound is refused without waiting for its payload.
TEST(HostProtocol, AMalformedFrameBreaksTheStreamForGood) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"shorter than its header", raw_frame(1, 1, 0)},
      {"beyond the bound", raw_frame(static_cast<std::uint32_t>(kMaxFrameBytes + 1), 1, 0)},
      {"an unknown operation", raw_frame(2, 99, 0)},
      {"operation zero", raw_frame(2, 0, 0)},
      {"an unknown window", raw_frame(2, 1, 2)},
  };
  // A fresh reader for each case, because a broken one stays broken.
  for (const auto& c : cases) {
    FrameReader reader;
    EXPECT_FALSE(reader.feed(c.bytes).has_value()) << c.what;
    EXPECT_FALSE(reader.broken().empty()) << c.what;
    // Even a good frame afterwards is refused: the stream is out of step.
    EXPECT_FALSE(reader.feed(encode_frame({HostOp::Show, WindowLabel::Popup, ""})).has_value())
        << c.what;
  }
}

// The call that meets the bad frame still succeeds and returns the frame before it; the frame
// after it is dropped. The error shows in broken() at once and in the result of the next feed,
// even one with no bytes.
TEST(HostProtocol, FramesBeforeABrokenOneAreStillHandedBack) {
  FrameReader reader;
  auto frames =
      reader.feed(encode_frame({HostOp::Hide, WindowLabel::Settings, ""}) + raw_frame(2, 77, 0) +
                  encode_frame({HostOp::Show, WindowLabel::Popup, ""}));
  ASSERT_TRUE(frames.has_value());
  ASSERT_EQ(frames->size(), 1u);
  EXPECT_EQ(frames->front().op, HostOp::Hide);
  EXPECT_FALSE(reader.broken().empty());
  EXPECT_FALSE(reader.feed("").has_value());
}

// Operations 1 and 11 need a window, while 7, 36 and 38 must carry kNoWindow. The bytes are raw so
// that the mismatch reaches the reader.
TEST(HostProtocol, AnOperationNamesAWindowExactlyWhenItIsAboutOne) {
  const struct {
    const char* what;
    std::string bytes;
  } cases[] = {
      {"a window operation without its window", raw_frame(2, 1, kNoWindow)},
      {"the menu for a window", raw_frame(2, 7, 0)},
      {"a choice in the menu for a window", raw_frame(2, 36, 1)},
      {"a reload without its window", raw_frame(2, 11, kNoWindow)},
      {"a web process's end for one window", raw_frame(2, 38, 0)},
      {"an operation past the host's last", raw_frame(2, 39, kNoWindow)},
  };
  for (const auto& c : cases) {
    FrameReader reader;
    EXPECT_FALSE(reader.feed(c.bytes).has_value()) << c.what;
  }
  FrameReader reader;
  auto frames = reader.feed(encode_frame({HostOp::Quit, std::nullopt, ""}));
  ASSERT_TRUE(frames.has_value()) << frames.error();
  ASSERT_EQ(frames->size(), 1u);
  EXPECT_EQ(frames->front().label, std::nullopt);
}

// Numbers are taken only as whole values that fit an int: 1.5, 99999999999 and
// 18446744073709551615 give nothing rather than a rounded or wrapped number.
TEST(HostProtocol, NumbersOfAPayload) {
  const struct {
    const char* text;
    std::optional<std::pair<int, int>> expected;
  } cases[] = {
      {R"({"x":10,"y":20})", std::pair{10, 20}},
      {R"({"x":-5,"y":7})", std::pair{-5, 7}},
      {"", std::nullopt},
      {R"({"x":10})", std::nullopt},
      {R"({"x":"a","y":"b"})", std::nullopt},
      {R"({"x":1.5,"y":2})", std::nullopt},
      {"[10,20]", std::nullopt},
      {R"({"x":10,"y":20)", std::nullopt},
      {R"({"x":99999999999,"y":1})", std::nullopt},
      {R"({"x":18446744073709551615,"y":1})", std::nullopt},
  };
  for (const auto& c : cases) {
    std::optional<std::pair<int, int>> got;
    if (const auto payload = decode_payload(c.text)) {
      const auto x = int_field(*payload, "x");
      const auto y = int_field(*payload, "y");
      // Half a position is no position: with y missing, x alone is dropped too.
      if (x && y) got = std::pair{*x, *y};
    }
    EXPECT_EQ(got, c.expected) << c.text;
  }
  // A field of another type reads as absent and is not converted, so the number 2 is not the text
  // "2".
  const auto chosen = decode_payload(R"({"id":"pause","checked":true,"n":2})");
  ASSERT_TRUE(chosen.has_value());
  EXPECT_EQ(text_field(*chosen, "id"), "pause");
  EXPECT_EQ(flag_field(*chosen, "checked"), true);
  EXPECT_EQ(text_field(*chosen, "n"), std::nullopt);
  EXPECT_EQ(flag_field(*chosen, "id"), std::nullopt);
  EXPECT_EQ(integer_field(*chosen, "missing"), std::nullopt);
}

// One frame without a window label carries the whole list of windows in its payload. The reload
// behind it shows that the reader finds the next frame after such a payload.
TEST(HostProtocol, PagesThatLostTheirWebProcessCrossAsOneFrame) {
  FrameReader reader;
  const PagesEnded ended{.windows = {WindowLabel::Popup, WindowLabel::Settings},
                         .reason = "it crashed"};
  auto frames =
      reader.feed(encode_frame({HostOp::WebProcessEnded, std::nullopt, encode_pages_ended(ended)}) +
                  encode_frame({HostOp::Reload, WindowLabel::Settings, ""}));
  ASSERT_TRUE(frames.has_value()) << frames.error();
  ASSERT_EQ(frames->size(), 2u);
  const auto back = decode_pages_ended((*frames)[0].payload);
  ASSERT_TRUE(back.has_value());
  EXPECT_EQ(back->windows, ended.windows);
  EXPECT_EQ(back->reason, "it crashed");
  EXPECT_EQ((*frames)[1].op, HostOp::Reload);
  EXPECT_EQ((*frames)[1].label, WindowLabel::Settings);

  // What the backend acts on is only the windows it knows, each once; a payload without the
  // list is no report at all.
  const struct {
    const char* text;
    std::optional<std::vector<WindowLabel>> windows;
  } cases[] = {
      {R"({"windows":[0,0,2,-1,1.0,"settings",null],"reason":"x"})",
       std::vector{WindowLabel::Popup}},
      {R"({"windows":[]})", std::vector<WindowLabel>{}},
      {R"({"windows":1})", std::nullopt},
      {R"({"reason":"it crashed"})", std::nullopt},
      {"[0]", std::nullopt},
      {"", std::nullopt},
  };
  // In the first row 0 is the popup and counts once, 2 and -1 name no window, and 1.0, the string
  // and null are no integers. An empty list is still a report, unlike a missing one.
  for (const auto& c : cases) {
    const auto decoded = decode_pages_ended(c.text);
    std::optional<std::vector<WindowLabel>> got;
    if (decoded) got = decoded->windows;
    EXPECT_EQ(got, c.windows) << c.text;
  }
}

// Both ends of a channel run on the test's own thread, so their callbacks fire only while this
// turns the loop.
struct Pump {
  // Runs the default context until done() or a generous bound (a hang fails, it does not stall).
  template <typename Done>
  static bool until(Done done) {
    // The clock counts microseconds, so this allows ten seconds.
    const gint64 deadline = g_get_monotonic_time() + 10 * G_USEC_PER_SEC;
    while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
    // Asked once more, so that a condition met by the very last iteration still counts.
    return done();
  }
};

// The small frame sent after the large one must arrive behind it, although most of the large one
// is still waiting when send returns.
TEST(FrameChannel, LargeFramesCrossBothWaysAtOnceWithoutBlocking) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  // Declared before the channels whose callbacks fill them, so they outlive both.
  std::vector<Frame> at_a, at_b;
  auto a = FrameChannel::create(
      ends[0], nullptr, {.frame = [&](Frame f) { at_a.push_back(std::move(f)); }, .closed = {}});
  auto b = FrameChannel::create(
      ends[1], nullptr, {.frame = [&](Frame f) { at_b.push_back(std::move(f)); }, .closed = {}});
  ASSERT_TRUE(a && b);
  // Each far larger than a socket buffer: were send() blocking, both would wait on each other.
  const std::string big_a(8 * 1024 * 1024, 'a');
  const std::string big_b(8 * 1024 * 1024, 'b');
  ASSERT_TRUE((*a)->send({HostOp::Deliver, WindowLabel::Popup, big_a}));
  ASSERT_TRUE((*b)->send({HostOp::PageMessage, WindowLabel::Settings, big_b}));
  ASSERT_TRUE((*a)->send({HostOp::Hide, WindowLabel::Popup, ""}));
  ASSERT_TRUE(Pump::until([&] { return at_b.size() == 2 && at_a.size() == 1; }));
  EXPECT_EQ(at_b[0].payload, big_a);
  EXPECT_EQ(at_b[1].op, HostOp::Hide);
  EXPECT_EQ(at_a[0].payload, big_b);
  EXPECT_EQ(at_a[0].label, WindowLabel::Settings);
}

// The bound includes the two bytes for operation and label: a payload of kMaxFrameBytes - 1 makes
// a frame of kMaxFrameBytes + 1, one too many.
TEST(FrameChannel, AFrameBeyondTheBoundIsRefusedAndTheChannelStaysUsable) {
  int ends[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
  std::vector<Frame> received;
  auto a = FrameChannel::create(ends[0], nullptr, {.frame = {}, .closed = {}});
  auto b = FrameChannel::create(
      ends[1], nullptr,
      {.frame = [&](Frame f) { received.push_back(std::move(f)); }, .closed = {}});
  ASSERT_TRUE(a && b);
  // Sent, it would break the peer's reader and with it every message after.
  EXPECT_FALSE(
      (*a)->send({HostOp::Deliver, WindowLabel::Popup, std::string(kMaxFrameBytes - 1, 'x')}));
  ASSERT_TRUE((*a)->send({HostOp::Show, WindowLabel::Settings, ""}));
  ASSERT_TRUE(Pump::until([&] { return !received.empty(); }));
  EXPECT_EQ(received.front().op, HostOp::Show);
  // Both ends still carry frames.
  ASSERT_TRUE((*b)->send({HostOp::PageLoaded, WindowLabel::Popup, ""}));
}

// Both ways of failing end alike: closed is called with a reason and later sends are refused. Only
// the reason for garbage must speak of a malformed stream.
TEST(FrameChannel, APeerThatHangsUpOrSendsGarbageClosesTheChannel) {
  for (const bool garbage : {false, true}) {
    int ends[2];
    ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM, 0, ends), 0);
    std::string why;
    int frames = 0;
    auto channel = FrameChannel::create(
        ends[0], nullptr,
        {.frame = [&](Frame) { ++frames; }, .closed = [&](const std::string& w) { why = w; }});
    ASSERT_TRUE(channel.has_value());
    if (garbage) {
      const std::string bytes =
          encode_frame({HostOp::FocusLost, WindowLabel::Popup, ""}) + raw_frame(2, 200, 0);
      // Written in full before the close below, so the channel finds the good frame, the bad one
      // and then the end of the stream.
      ASSERT_EQ(write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    }
    close(ends[1]);
    ASSERT_TRUE(Pump::until([&] { return !why.empty(); })) << "garbage=" << garbage;
    EXPECT_FALSE((*channel)->send({HostOp::Show, WindowLabel::Popup, ""}));
    // The good frame ahead of the garbage is still delivered, and the garbage itself is not.
    EXPECT_EQ(frames, garbage ? 1 : 0);
    if (garbage) {
      EXPECT_NE(why.find("malformed"), std::string::npos) << why;
    }
  }
}

}  // namespace
}  // namespace corvane::linux_host_protocol
