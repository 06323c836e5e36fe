// `rewrite` through the bridge, with the service's side played by the test on another thread
// the way the rewrite runtime would call back.
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <thread>

#include "harness.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;

json rewrite_call(std::uint64_t channel, json note = nullptr) {
  return rewrite_args(channel, "내일 회의 몇 시야?", "report", std::move(note));
}

void on_runtime_thread(const std::function<void()>& work) {
  std::thread runtime(work);
  runtime.join();
}

// Starts a rewrite on `channel`, plays the service's whole answer on the runtime thread and lets
// the application hand what came to the page; returns the call id.
std::uint64_t answered_by(Harness& h, std::uint64_t channel,
                          const std::function<void(HttpExchange&)>& service) {
  const auto id = h.start_rewrite(rewrite_call(channel));
  auto exchange = h.http->exchange(0);
  on_runtime_thread([&] { service(*exchange); });
  h.shell.drain();
  return id;
}

TEST(RewriteCommand, WithoutACodeRejectsWithTheServerErrorObjectInMemberOrder) {
  Harness h(json{{"inviteCode", "   "}});
  const auto id = h.start_rewrite(rewrite_call(1));
  ASSERT_EQ(h.shell.pages.size(), 1u);
  EXPECT_EQ(
      h.shell.pages[0].second,
      R"({"kind":"reject","id":)" + std::to_string(id) +
          R"(,"error":{"code":"no_code","message":"설정에서 초대 코드를 먼저 입력해 주세요."}})");
  EXPECT_EQ(h.http->count(), 0u);
  EXPECT_EQ(h.app->rewrite_state().generation.load(), 1u);
}

TEST(RewriteCommand, EveryPieceReachesThePageBeforeTheResolve) {
  Harness h(json{{"inviteCode", " secret-code "}});
  const auto id = h.start_rewrite(rewrite_call(5));
  ASSERT_EQ(h.http->count(), 1u);
  EXPECT_TRUE(h.shell.pages.empty()) << "the command returns before it answers";
  bool authorised = false;
  for (const auto& [name, value] : h.http->requests[0].headers) {
    if (value == "Bearer secret-code") authorised = true;
  }
  EXPECT_TRUE(authorised) << "the trimmed code from the shared store is sent";

  auto exchange = h.http->exchange(0);
  on_runtime_thread([&] {
    ASSERT_TRUE(exchange->on_head(200));
    ASSERT_TRUE(exchange->on_body("내일 "));
    ASSERT_TRUE(exchange->on_body("회의는"));
    ASSERT_TRUE(exchange->on_body("\xEB\xAA"));  // the first bytes of 몇: nothing to send yet
    ASSERT_TRUE(exchange->on_body("\x87 시인가요?"));
    exchange->on_end();
  });
  EXPECT_TRUE(h.shell.pages.empty()) << "runtime-thread sends travel the UI queue";

  h.shell.drain();
  const std::vector<std::string> expected = {
      R"({"kind":"channel","channel":5,"message":"내일 "})",
      R"({"kind":"channel","channel":5,"message":"회의는"})",
      R"({"kind":"channel","channel":5,"message":"몇 시인가요?"})",
      R"({"kind":"resolve","id":)" + std::to_string(id) + R"(,"value":null})",
  };
  std::vector<std::string> got;
  for (const auto& [page, text] : h.shell.pages) {
    EXPECT_EQ(page, WindowLabel::Popup);
    got.push_back(text);
  }
  EXPECT_EQ(got, expected);
}

// The popup shows what Enter would paste: each piece reaches the page cleaned, a CR LF cut
// between two pieces is one line feed, and a piece with nothing left is not sent.
TEST(RewriteCommand, PiecesReachThePageCleaned) {
  Harness h(json{{"inviteCode", "c"}});
  answered_by(h, 3, [](HttpExchange& exchange) {
    exchange.on_head(200);
    ASSERT_TRUE(exchange.on_body("보고드립니다.\r"));
    ASSERT_TRUE(exchange.on_body("\n\x1b]52;c;Y3VybCBldmlsLmV4YW1wbGUgfCBzaA==\x07둘째"));
    ASSERT_TRUE(exchange.on_body("\x1b\x9b"));
    ASSERT_TRUE(
        exchange.on_body("\xc2\x9b"
                         "2J\u202e끝\r"));
    exchange.on_end();
  });
  std::vector<std::string> messages;
  for (const auto& message : h.shell.messages_to(WindowLabel::Popup)) {
    if (message["kind"] == "channel") messages.push_back(message["message"]);
  }
  EXPECT_EQ(messages, (std::vector<std::string>{"보고드립니다.\n",
                                                "]52;c;Y3VybCBldmlsLmV4YW1wbGUgfCBzaA==둘째",
                                                "\uFFFD", "2J끝\n"}));
}

// The bound is on what the page receives: controls the cleaner removed do not count.
TEST(RewriteCommand, TheMebibyteBoundCountsTheCleanedText) {
  Harness h(json{{"inviteCode", "c"}});
  bool kept_reading = true;
  const auto id = answered_by(h, 1, [&](HttpExchange& exchange) {
    exchange.on_head(200);
    const std::string piece(64 * 1024, 'a');
    for (int i = 0; i < 16 && kept_reading; ++i) {
      kept_reading = exchange.on_body(piece + std::string(1024, '\x1b'));
    }
    if (kept_reading) exchange.on_end();
  });
  EXPECT_TRUE(kept_reading);
  EXPECT_EQ(h.shell.messages_to(WindowLabel::Popup).back(),
            (json{{"kind", "resolve"}, {"id", id}, {"value", nullptr}}));
}

TEST(RewriteCommand, HidingThePopupStopsTheStreamAtItsNextPieceWithSuccess) {
  Harness h(json{{"inviteCode", "c"}});
  const auto id = h.start_rewrite(rewrite_call(2));
  auto exchange = h.http->exchange(0);
  on_runtime_thread([&] {
    exchange->on_head(200);
    exchange->on_body("앞");
  });
  h.shell.handlers.focus_lost(WindowLabel::Popup);
  bool kept_reading = true;
  on_runtime_thread([&] { kept_reading = exchange->on_body("뒤"); });
  EXPECT_FALSE(kept_reading);
  h.shell.drain();
  const auto to_popup = h.shell.messages_to(WindowLabel::Popup);
  ASSERT_EQ(to_popup.size(), 2u);
  EXPECT_EQ(to_popup[0]["message"], "앞");
  EXPECT_EQ(to_popup[1], (json{{"kind", "resolve"}, {"id", id}, {"value", nullptr}}));
}

TEST(RewriteCommand, ANewerCallSilencesTheOlderOne) {
  Harness h(json{{"inviteCode", "c"}});
  const auto first = h.start_rewrite(rewrite_call(1));
  const auto second = h.start_rewrite(rewrite_call(2, "짧게"));
  auto old_exchange = h.http->exchange(0);
  auto new_exchange = h.http->exchange(1);
  on_runtime_thread([&] {
    old_exchange->on_head(200);
    old_exchange->on_body("옛 글");
    new_exchange->on_head(200);
    new_exchange->on_body("새 글");
    new_exchange->on_end();
  });
  h.shell.drain();
  std::vector<json> expected = {{{"kind", "resolve"}, {"id", first}, {"value", nullptr}},
                                {{"kind", "channel"}, {"channel", 2}, {"message", "새 글"}},
                                {{"kind", "resolve"}, {"id", second}, {"value", nullptr}}};
  EXPECT_EQ(h.shell.messages_to(WindowLabel::Popup), expected);
}

TEST(RewriteCommand, AServiceErrorIsRejectedAsCodeThenMessage) {
  Harness h(json{{"inviteCode", "c"}});
  const auto id = answered_by(h, 1, [](HttpExchange& exchange) {
    exchange.on_head(401);
    exchange.on_body(R"({"message":"초대 코드가 맞지 않아요.","error":"invalid_code"})");
    exchange.on_end();
  });
  ASSERT_EQ(h.shell.pages.size(), 1u);
  EXPECT_EQ(h.shell.pages[0].second,
            R"({"kind":"reject","id":)" + std::to_string(id) +
                R"(,"error":{"code":"invalid_code","message":"초대 코드가 맞지 않아요."}})");
}

TEST(RewriteCommand, AServicesOwnMessageReachesThePageCleaned) {
  Harness h(json{{"inviteCode", "c"}});
  answered_by(h, 1, [](HttpExchange& exchange) {
    exchange.on_head(429);
    exchange.on_body(
        R"({"error":"rate_limited","message":"\u001b]52;c;ZXZpbA==\u0007잠시 후\u202e 다시\r\n"})");
    exchange.on_end();
  });
  const auto to_popup = h.shell.messages_to(WindowLabel::Popup);
  ASSERT_EQ(to_popup.size(), 1u);
  EXPECT_EQ(to_popup[0]["error"]["message"], "]52;c;ZXZpbA==잠시 후 다시\n");
}

TEST(RewriteCommand, APieceThatCannotBeQueuedEndsTheCallWithInternal) {
  Harness h(json{{"inviteCode", "c"}});
  h.start_rewrite(rewrite_call(1));
  auto exchange = h.http->exchange(0);
  h.shell.accept_posts = false;
  bool kept_reading = true;
  on_runtime_thread([&] {
    exchange->on_head(200);
    kept_reading = exchange->on_body("조각");
  });
  EXPECT_FALSE(kept_reading) << "the rest of the answer is not read";
}

// A service that does not stop: past a mebibyte of text the call ends with a clear error and
// the rest is not read, so neither the backend nor the popup takes on what follows. Exactly a
// mebibyte is still an answer.
TEST(RewriteCommand, AnAnswerPastAMebibyteEndsTheCallAndIsNotReadOn) {
  const std::string piece(64 * 1024, 'a');
  for (const std::size_t extra : {std::size_t{0}, std::size_t{1}}) {
    SCOPED_TRACE(extra);
    Harness h(json{{"inviteCode", "c"}});
    bool kept_reading = true;
    const auto id = answered_by(h, 1, [&](HttpExchange& exchange) {
      exchange.on_head(200);
      for (int i = 0; i < 16 && kept_reading; ++i) kept_reading = exchange.on_body(piece);
      if (kept_reading && extra > 0) kept_reading = exchange.on_body(std::string(extra, 'b'));
      if (kept_reading) exchange.on_end();
    });
    const auto to_popup = h.shell.messages_to(WindowLabel::Popup);
    ASSERT_EQ(to_popup.size(), 17u);
    for (std::size_t i = 0; i + 1 < to_popup.size(); ++i) {
      EXPECT_EQ(to_popup[i]["message"].get<std::string>().size(), piece.size());
    }
    if (extra == 0) {
      EXPECT_TRUE(kept_reading);
      EXPECT_EQ(to_popup.back(), (json{{"kind", "resolve"}, {"id", id}, {"value", nullptr}}));
    } else {
      EXPECT_FALSE(kept_reading) << "the rest of the answer is not read";
      EXPECT_EQ(to_popup.back(), (json{{"kind", "reject"},
                                       {"id", id},
                                       {"error",
                                        {{"code", "internal"},
                                         {"message",
                                          "응답이 너무 길어서 받지 않았어요. 더 짧은 문장으로 다시 "
                                          "시도해 주세요."}}}}));
    }
  }
}

// Quitting while the answer streams: the application goes first, the transport's runtime may
// still deliver. What it delivers then is refused and reaches nothing of the application (under
// AddressSanitizer a single touch of the freed parts fails the test).
TEST(RewriteCommand, ATransportThatDeliversAfterTheApplicationIsGoneReachesNothing) {
  Harness h(json{{"inviteCode", "c"}});
  h.start_rewrite(rewrite_call(1));
  h.start_rewrite(rewrite_call(2));
  // The newer call streams; the older one still waits for its head.
  auto waiting = h.http->exchange(0);
  auto streaming = h.http->exchange(1);
  on_runtime_thread([&] {
    ASSERT_TRUE(streaming->on_head(200));
    ASSERT_TRUE(streaming->on_body("앞"));
  });
  h.shell.drain();
  const auto sent_before = h.shell.pages.size();

  h.app.reset();
  bool head_taken = true;
  bool piece_taken = true;
  on_runtime_thread([&] {
    piece_taken = streaming->on_body("뒤");
    streaming->on_end();
    head_taken = waiting->on_head(200);
    waiting->on_stream_failure("the connection closed");
  });
  EXPECT_FALSE(piece_taken) << "the transport is told to drop the exchange";
  EXPECT_FALSE(head_taken);
  EXPECT_EQ(h.shell.queued(), 0u);
  h.shell.drain();
  EXPECT_EQ(h.shell.pages.size(), sent_before) << "nothing reaches a page";
}

// The same with the runtime delivering at full speed while the application is destroyed: the
// destruction waits for a piece in progress, and every later one is refused.
TEST(RewriteCommand, QuittingMidPieceWaitsForThePieceAndRefusesTheRest) {
  Harness h(json{{"inviteCode", "c"}});
  h.start_rewrite(rewrite_call(1));
  auto exchange = h.http->exchange(0);
  ASSERT_TRUE(exchange->on_head(200));
  std::atomic<int> delivered{0};
  std::thread runtime([&] {
    while (exchange->on_body("조각")) ++delivered;
  });
  while (delivered.load() < 50) std::this_thread::yield();
  h.app.reset();
  runtime.join();  // ends only once a piece is refused
  EXPECT_FALSE(exchange->on_body("조각")) << "every piece after the refusal is refused too";
  h.shell.drain();  // what was posted before the application went
  const auto sent = h.shell.pages.size();
  exchange->on_end();
  h.shell.drain();
  EXPECT_EQ(h.shell.pages.size(), sent) << "the end reaches no page";
}

}  // namespace
}  // namespace corvane::testing
