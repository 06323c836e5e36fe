// The rewrite command end to end over loopback: a real libcurl transport against a real HTTP
// server whose answers the tests script piece by piece.
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>

#include <gtest/gtest.h>

#include "call_recorder.hpp"
#include "loopback_server.hpp"
#include "platform/linux/net/curl_transport.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {
namespace {

using testing::BreakConnection;
using testing::CallRecorder;
using testing::EndBody;
using testing::LoopbackServer;

// Drives start_rewrite against a loopback server and checks both ends: the chunks and outcome the
// caller gets, and the requests the server sees. A test queues an answer, starts a call with a
// CallRecorder's callbacks, pushes body steps and waits for the recorder. Waiting for a chunk
// before the next push is what fixes the order of events between the threads. The calls of a test
// share state_.generation: each start advances it, and a call that is no longer the current one
// falls silent and ends with success.
const std::string kCannotConnect = "서버에 연결할 수 없어요. 인터넷 연결을 확인해 주세요.";
// Expected when the connection drops after a 200 answer has begun to arrive; a call that never
// gets an answer reports kCannotConnect. Both come with the code "network".
const std::string kStreamBroken = "응답을 받는 중에 연결이 끊겼어요.";

// The provider owns its copy of the code, so it can be called after the argument is gone. An empty
// optional stands for a user without a usable code.
std::function<std::optional<std::string>()> code_is(std::optional<std::string> code) {
  return [code] { return code; };
}

// The fields are text, preset, note and regenerate, in that order; the JSON body checked in the
// first test shows the mapping.
RewriteArgs sample_args() { return RewriteArgs{"빨리 해줘", "request", std::nullopt, false}; }

// GoogleTest builds a new fixture for each test, so every test has its own server and request
// list, and its generation counter starts again at 0.
class RewriteCommand : public ::testing::Test {
 protected:
  void SetUp() override {
    auto transport = linux_net::create_curl_transport({});
    // A fatal failure in SetUp keeps the test body from running, so no test starts a call without
    // a transport.
    ASSERT_TRUE(transport) << transport.error();
    state_.http_client = *transport;
    point_at(server_.base_url());
  }
  // The environment belongs to the whole process; left set, the variable would point later tests
  // at a port that is already closed.
  void TearDown() override { unsetenv("CORVANE_SERVER_URL"); }

  // Must run before start(), as the call takes its server address from this variable. The last
  // argument, 1, replaces the address SetUp stored.
  static void point_at(const std::string& base_url) {
    setenv("CORVANE_SERVER_URL", base_url.c_str(), 1);
  }

  void start(CallRecorder& recorder, RewriteArgs args = sample_args(),
             std::optional<std::string> code = "demo-code") {
    start_rewrite(state_, code_is(std::move(code)), std::move(args), recorder.sink(),
                  recorder.done());
  }

  // Declared before the state so the transport (and its thread) stops first.
  LoopbackServer server_;
  RewriteState state_;
};

// The ASSERT guards the reads below, since error() may not be called on an outcome that holds
// success. It returns from this helper only, and the calling test goes on.
void expect_failure(const std::expected<void, ServerError>& outcome, const std::string& code,
                    const std::string& message) {
  ASSERT_FALSE(outcome.has_value()) << "expected " << code;
  EXPECT_EQ(outcome.error().code, code);
  EXPECT_EQ(outcome.error().message, message);
}

TEST_F(RewriteCommand, StreamsEachPieceInOrderAndSendsTheExactRequest) {
  auto body = server_.answer_next(200);
  CallRecorder call;
  start(call, RewriteArgs{"보고서 다 했어", "report", "짧게", true});

  body->push_piece("보고서 작성을 ");
  ASSERT_TRUE(call.wait_for_chunks(1));  // the first piece arrives before the rest is written
  body->push_piece("마쳤\xEC");          // "습" is EC 8A B5, cut 1 + 2
  body->push_piece("\x8A\xB5니다.");
  body->push(EndBody{});

  ASSERT_TRUE(call.wait_for_done().has_value());
  // The lone EC is held back, so the second piece delivers just "마쳤"; the third completes the
  // character with 8A B5 and delivers it together with the text after it.
  EXPECT_EQ(call.chunks(), (std::vector<std::string>{"보고서 작성을 ", "마쳤", "습니다."}));
  EXPECT_EQ(call.done_count(), 1);
  EXPECT_EQ(state_.generation.load(), 1u);

  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 1u);
  const auto& request = requests[0];
  EXPECT_EQ(request.method, "POST");
  EXPECT_EQ(request.path, "/api/rewrite");
  EXPECT_EQ(request.header("authorization"), "Bearer demo-code");
  EXPECT_EQ(request.header("content-type"), "application/json");
  EXPECT_EQ(request.header("accept"), "*/*");
  // libcurl can add "Expect: 100-continue" to a POST by itself and then hold the body back while
  // it waits for the server's go-ahead.
  EXPECT_FALSE(request.has_header("expect"));
  // Compared as text, so the alphabetical key order and the lack of white space between tokens are
  // part of what is checked.
  EXPECT_EQ(request.body,
            R"({"note":"짧게","preset":"report","regenerate":true,"text":"보고서 다 했어"})");
}

TEST_F(RewriteCommand, EmptySuccessfulBodyDeliversNothing) {
  server_.answer_next(200)->push(EndBody{});
  CallRecorder call;
  start(call);
  EXPECT_TRUE(call.wait_for_done().has_value());
  EXPECT_TRUE(call.chunks().empty());
}

TEST_F(RewriteCommand, BrokenBytesBecomeReplacementAndTheTextGoesOn) {
  auto body = server_.answer_next(200);
  CallRecorder call;
  start(call);
  body->push_piece("앞\xFF뒤");
  body->push_piece("끝\xEA\xB8");  // cut off by the end of the body
  body->push(EndBody{});
  ASSERT_TRUE(call.wait_for_done().has_value());
  // FF can never start a character and is replaced at once. EA B8 could still be completed, so it
  // waits, and the end of the body turns both bytes into a single U+FFFD.
  EXPECT_EQ(call.text(), "앞\uFFFD뒤끝\uFFFD");
}

TEST_F(RewriteCommand, ANewerCallStopsTheOlderAtItsNextPiece) {
  auto first_body = server_.answer_next(200);
  CallRecorder first;
  start(first);
  first_body->push_piece("첫 번째 ");
  ASSERT_TRUE(first.wait_for_chunks(1));

  // Answers are handed out in the order they were queued. The chunk awaited above proves that the
  // first request already took its own, so this one is left for the second call.
  auto second_body = server_.answer_next(200);
  CallRecorder second;
  start(second);
  first_body->push_piece("더 오면 안 됨");
  EXPECT_TRUE(first.wait_for_done().has_value());  // superseded calls end with success
  EXPECT_EQ(first.chunks(), (std::vector<std::string>{"첫 번째 "}));

  second_body->push_piece("두 번째");
  second_body->push(EndBody{});
  ASSERT_TRUE(second.wait_for_done().has_value());
  EXPECT_EQ(second.text(), "두 번째");
  EXPECT_EQ(state_.generation.load(), 2u);
  first_body->push(EndBody{});  // lets the abandoned answer's server thread finish
}

TEST_F(RewriteCommand, AnOutsideAdvanceStopsTheCallEvenWhenTheStreamThenBreaks) {
  for (const bool then_break : {false, true}) {
    auto body = server_.answer_next(200);
    CallRecorder call;
    start(call);
    body->push_piece("숨기기 전 ");
    ASSERT_TRUE(call.wait_for_chunks(1));
    // Changes the number directly instead of calling advance_generation. The call must notice by
    // the time its next step arrives, and a break that follows counts as success, not as a network
    // failure.
    state_.generation.fetch_add(1);  // the popup was hidden
    if (then_break) {
      body->push(BreakConnection{});
    } else {
      body->push_piece("숨긴 뒤");
      body->push(EndBody{});
    }
    EXPECT_TRUE(call.wait_for_done().has_value()) << then_break;
    EXPECT_EQ(call.text(), "숨기기 전 ");
    EXPECT_EQ(call.done_count(), 1);
  }
}

TEST_F(RewriteCommand, ABreakMidStreamIsANetworkFailure) {
  auto body = server_.answer_next(200);
  CallRecorder call;
  start(call);
  body->push_piece("받은 만큼");
  // Without this wait the break could overtake the first piece, and the text checked at the end
  // might be missing.
  ASSERT_TRUE(call.wait_for_chunks(1));
  body->push(BreakConnection{});
  expect_failure(call.wait_for_done(), "network", kStreamBroken);
  EXPECT_EQ(call.text(), "받은 만큼");
}

TEST_F(RewriteCommand, AFailingSendEndsTheCallWithItsOwnText) {
  auto body = server_.answer_next(200);
  CallRecorder call;
  // Sends count from 0, so the first piece is delivered and the second one meets the error.
  call.fail_send_at(1, "channel closed");
  start(call);
  body->push_piece("하나");
  ASSERT_TRUE(call.wait_for_chunks(1));
  body->push_piece("둘");
  expect_failure(call.wait_for_done(), "internal", "channel closed");
  // These steps come after the call has ended and must add neither a chunk nor a second done. They
  // also let the server's thread finish the answer if it is still waiting for a step.
  body->push_piece("셋");
  body->push(EndBody{});
  EXPECT_EQ(call.chunks(), (std::vector<std::string>{"하나"}));
  EXPECT_EQ(call.done_count(), 1);
}

TEST_F(RewriteCommand, StatusOutsideSuccessReadsTheErrorBody) {
  struct Case {
    int status;
    std::vector<std::string> pieces;
    bool breaks_off;
    std::string code;
    std::string message;
  };
  const std::string invalid_code =
      R"({"error":"invalid_code","message":"초대 코드가 올바르지 않아요. 설정에서 다시 확인해 주세요."})";
  // The service's own code and message are used only if the body arrives whole and is JSON with
  // both as strings and no repeated key. Otherwise the code is "server" and the message is built
  // from the status. The first case is cut after "invalid_co" to show that the pieces are joined
  // before parsing; the last breaks off inside the key "message", so its valid start counts for
  // nothing.
  const Case cases[] = {
      {401,
       {invalid_code.substr(0, 20), invalid_code.substr(20)},
       false,
       "invalid_code",
       "초대 코드가 올바르지 않아요. 설정에서 다시 확인해 주세요."},
      {429,
       {R"({"error":"rate_limited","message":"잠시 후 다시 시도해 주세요.","retry":3})"},
       false,
       "rate_limited",
       "잠시 후 다시 시도해 주세요."},
      {500,
       {"<html><body>oops</body></html>"},
       false,
       "server",
       "서버 오류가 났어요 (500 Internal Server Error)."},
      {400,
       {R"({"error":"bad_request"})"},
       false,
       "server",
       "서버 오류가 났어요 (400 Bad Request)."},
      {502,
       {R"({"error":null,"message":"m"})"},
       false,
       "server",
       "서버 오류가 났어요 (502 Bad Gateway)."},
      {503,
       {R"({"error":"a","message":"m","error":"b"})"},
       false,
       "server",
       "서버 오류가 났어요 (503 Service Unavailable)."},
      {599, {}, false, "server", "서버 오류가 났어요 (599 <unknown status code>)."},
      {401, {invalid_code.substr(0, 30)}, true, "server", "서버 오류가 났어요 (401 Unauthorized)."},
  };
  for (const auto& c : cases) {
    auto body = server_.answer_next(c.status);
    for (const auto& piece : c.pieces) body->push_piece(piece);
    // Both arms are written as BodyStep because the conditional operator needs one common type.
    body->push(c.breaks_off ? testing::BodyStep{BreakConnection{}} : testing::BodyStep{EndBody{}});
    CallRecorder call;
    start(call);
    expect_failure(call.wait_for_done(), c.code, c.message);
    EXPECT_TRUE(call.chunks().empty());
  }
}

// A service that streams an endless error body must neither hold the call nor fill memory:
// past a size no error body has, the call ends as a server error and stops reading.
TEST_F(RewriteCommand, AnErrorBodyPastAnyRealSizeEndsTheCallAndIsNotReadOn) {
  auto body = server_.answer_next(500);
  CallRecorder call;
  start(call);
  // White space may legally precede a JSON value, so the object pushed after it would still parse
  // if the call read that far. Getting "server" instead of "late" therefore shows that the size
  // limit ended the call.
  const std::string block(64 * 1024, ' ');
  for (int i = 0; i < 128; ++i) body->push_piece(block);  // 8 MiB of white space
  body->push_piece(R"({"error":"late","message":"never read"})");
  body->push(EndBody{});
  expect_failure(call.wait_for_done(), "server", "서버 오류가 났어요 (500 Internal Server Error).");
  // The client went away instead of reading the rest.
  for (int i = 0; i < 500 && !body->client_gone(); ++i) {
    // The flag is set only when a write fails, and writes can still succeed for a while after the
    // client has closed. Hence the polling, for at most 500 times 20 ms, or 10 s.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  EXPECT_TRUE(body->client_gone());
}

// Superseded while it waits for the head, the call is dropped at once with its connection
// (the transport looks again as the counter moves) and ends with success: an error the service
// sends afterwards reaches nobody.
TEST_F(RewriteCommand, ASupersededCallWaitingForItsHeadEndsAtOnceWithSuccess) {
  auto body = server_.answer_next(401);
  CallRecorder call;
  start(call);
  // The request is at the service before the counter moves; 5 s only ends a broken run.
  for (int waited = 0; server_.requests().empty() && waited < 500; ++waited) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(server_.requests().size(), 1u);
  state_.advance_generation();
  // No body step has been pushed yet, so the success comes from the counter and not from the
  // server's script.
  EXPECT_TRUE(call.wait_for_done().has_value());
  body->push_piece(R"({"error":"invalid_code","message":"다시 확인해 주세요."})");
  body->push(EndBody{});
  // The 401 body pushed late must not lead to a second done with an error.
  EXPECT_EQ(call.done_count(), 1);
}

TEST_F(RewriteCommand, NoUsableCodeSendsNothingButStillSilencesEarlierCalls) {
  auto body = server_.answer_next(200);
  CallRecorder streaming;
  start(streaming);
  body->push_piece("이전 답");
  ASSERT_TRUE(streaming.wait_for_chunks(1));

  CallRecorder without_code;
  start(without_code, sample_args(), std::nullopt);
  expect_failure(without_code.wait_for_done(), "no_code",
                 "설정에서 초대 코드를 먼저 입력해 주세요.");
  // The call without a code still takes a number, 1 to 2, and that is what silences the streaming
  // call.
  EXPECT_EQ(state_.generation.load(), 2u);

  body->push_piece("이어지면 안 됨");
  body->push(EndBody{});
  EXPECT_TRUE(streaming.wait_for_done().has_value());
  EXPECT_EQ(streaming.text(), "이전 답");
  EXPECT_EQ(server_.requests().size(), 1u);
}

TEST_F(RewriteCommand, UnusableRequestsFailToConnectWithoutSending) {
  struct Case {
    const char* name;
    std::optional<std::string> base_url;  // nothing = the test server
    std::string code;
  };
  // A line feed or carriage return in the code would end the Authorization header early, so such a
  // call must fail before it sends. An empty base URL is a value under test, while nothing selects
  // the test server.
  const Case cases[] = {
      {"line feed in the code", std::nullopt, "demo\ncode"},
      {"carriage return in the code", std::nullopt, "demo\rcode"},
      {"empty base URL", "", "demo-code"},
      {"scheme other than http", "ftp://127.0.0.1:1", "demo-code"},
      {"not a URL", "127.0.0.1 and more", "demo-code"},
  };
  for (const auto& c : cases) {
    point_at(c.base_url ? *c.base_url : server_.base_url());
    CallRecorder call;
    start(call, sample_args(), c.code);
    expect_failure(call.wait_for_done(), "network", kCannotConnect);
  }
  EXPECT_TRUE(server_.requests().empty());
}

TEST_F(RewriteCommand, NothingListeningIsAConnectionFailure) {
  int closed_port = 0;
  {
    // Leaving this block destroys the server and frees its port, which gives an address that was
    // just in use and now has no listener. The port has to be read before that.
    LoopbackServer gone;
    closed_port = gone.port();
  }
  point_at("http://127.0.0.1:" + std::to_string(closed_port));
  CallRecorder call;
  start(call);
  expect_failure(call.wait_for_done(), "network", kCannotConnect);
}

TEST_F(RewriteCommand, ATrailingSlashIsKeptInThePath) {
  point_at(server_.base_url() + "/");
  server_.answer_next(200)->push(EndBody{});
  CallRecorder call;
  start(call);
  ASSERT_TRUE(call.wait_for_done().has_value());
  ASSERT_EQ(server_.requests().size(), 1u);
  // The path is appended to the base URL as it stands: a base ending in "/" plus "/api/rewrite"
  // gives two slashes.
  EXPECT_EQ(server_.requests()[0].path, "//api/rewrite");
}

TEST_F(RewriteCommand, ConnectionsAreReusedAcrossCalls) {
  for (int i = 0; i < 3; ++i) {
    auto body = server_.answer_next(200);
    body->push_piece("ok");
    body->push(EndBody{});
    CallRecorder call;
    start(call);
    // Waiting here keeps the calls one after another; calls that overlapped would need a
    // connection each. The body also has to be read to its end before its connection can serve the
    // next call.
    ASSERT_TRUE(call.wait_for_done().has_value());
  }
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 3u);
  // The server sees the client's port; one connection serves all three calls.
  EXPECT_EQ(requests[0].remote_port, requests[2].remote_port);
}

}  // namespace
}  // namespace corvane
