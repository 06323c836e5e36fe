// The direct connection end to end over loopback: the real libcurl transport against a real
// HTTP server playing an OpenAI-compatible model server, piece by piece.
#include <cstdlib>
#include <future>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "call_recorder.hpp"
#include "loopback_server.hpp"
#include "platform/linux/net/curl_transport.hpp"
#include "rewrite/connection_check.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using testing::BreakConnection;
using testing::CallRecorder;
using testing::EndBody;
using testing::LoopbackServer;

// Builds one server-sent event holding one chat chunk; the blank line at its end is what completes
// the event. Both arguments are pasted in as raw JSON, so strings must bring their own quotes:
// chunk(R"("끝")") gives a delta with content "끝" and an unquoted null finish_reason, while a
// finish of R"("stop")" gives the string "stop".
std::string chunk(std::string_view content_json, std::string_view finish = "null") {
  return R"(data: {"object":"chat.completion.chunk","choices":[{"index":0,"delta":{"content":)" +
         std::string(content_json) + R"(},"finish_reason":)" + std::string(finish) + "}]}\n\n";
}

// Joins one loopback server, one rewrite state with the libcurl transport, and the collected log
// lines. A test queues the server's answer, starts a call and waits for its end; gtest builds a
// new fixture for each test, so requests and log lines never carry over.
class DirectExchange : public ::testing::Test {
 protected:
  void SetUp() override {
    auto transport = linux_net::create_curl_transport({});
    // A fatal failure in SetUp makes gtest skip the test body, so no test runs without a
    // transport.
    ASSERT_TRUE(transport) << transport.error();
    state_.http_client = *transport;
    state_.log_line = [this](std::string_view line) { log_.emplace_back(line); };
  }
  // Runs even when a test stops at a fatal assertion, so a server address set by one test cannot
  // redirect the service calls of a later one.
  void TearDown() override { unsetenv("CORVANE_SERVER_URL"); }

  RewriteRoute route(std::optional<std::string> key = std::nullopt) const {
    return RewriteRoute{Connection{ConnectionKind::OpenAi, server_.base_url() + "/v1", "qwen3:8b"},
                        key};
  }
  // Returns without waiting for the outcome, which lets a test push body pieces while the call is
  // running. The route is passed as a function returning a copy, since start_rewrite_to takes
  // something to ask for the route rather than the route itself.
  void start(CallRecorder& call, RewriteRoute to,
             RewriteArgs args = {"내일 회의 몇 시?", "report", std::nullopt, false}) {
    start_rewrite_to(
        state_, [to] { return to; }, std::move(args), call.sink(), call.done());
  }
  // Turns the callback-style check into a blocking call: the callback fulfils the promise and this
  // thread waits on its future.
  ConnectionCheck check(ConnectionCheckRequest request) {
    std::promise<ConnectionCheck> done;
    start_connection_check(state_, std::move(request),
                           [&done](ConnectionCheck result) { done.set_value(std::move(result)); });
    // Taking the future after the start loses nothing, because a result set earlier is kept in the
    // promise's shared state.
    auto future = done.get_future();
    // Only turns a hang into a failure on a slow, shared machine.
    if (future.wait_for(std::chrono::seconds(20)) != std::future_status::ready) {
      // The outcome "test" equals none that the tests expect, so a hang shows up as a failed
      // comparison carrying this message.
      return {"test", {}, "the check never ended"};
    }
    return future.get();
  }

  // Members are destroyed in reverse order, so the state gives up its transport while the server
  // still exists.
  LoopbackServer server_;
  RewriteState state_;
  std::vector<std::string> log_;
};

void expect_failure(const std::expected<void, ServerError>& outcome, const std::string& code,
                    const std::string& message) {
  // Stops this helper before error() is read from a successful outcome; the calling test itself
  // carries on.
  ASSERT_FALSE(outcome.has_value()) << "expected " << code;
  EXPECT_EQ(outcome.error().code, code);
  EXPECT_EQ(outcome.error().message, message);
}

TEST_F(DirectExchange, SendsTheChatRequestWithTheKeyOnlyWhenThereIsOne) {
  for (const std::optional<std::string>& key :
       {std::optional<std::string>("sk-local-1"), std::optional<std::string>()}) {
    // The answer is queued before the call starts. An empty body is enough because only the
    // request matters here, so the outcome of the call is not checked.
    server_.answer_next(200)->push(EndBody{});
    CallRecorder call;
    start(call, route(key));
    call.wait_for_done();
  }
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  for (const auto& request : requests) {
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.path, "/v1/chat/completions");
    EXPECT_EQ(request.header("content-type"), "application/json");
    EXPECT_EQ(request.header("accept"), "text/event-stream");
    const json body = json::parse(request.body);
    EXPECT_EQ(body["model"], "qwen3:8b");
    EXPECT_EQ(body["stream"], true);
    EXPECT_EQ(body["messages"][1]["content"], "내일 회의 몇 시?");
  }
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-local-1");
  // The header must be absent, not sent with an empty value.
  EXPECT_FALSE(requests[1].has_header("authorization"));
  // The log says which kind of connection each call used, and nothing of the text or the key.
  EXPECT_EQ(log_,
            (std::vector<std::string>{"rewrite: connection openai", "rewrite: connection openai"}));
}

TEST_F(DirectExchange, EachPieceReachesThePageAsItArrivesAndTheThinkBlockNever) {
  // The body stays open and is fed by hand, so the test decides where the stream is cut and what
  // has arrived at each check.
  auto body = server_.answer_next(200);
  CallRecorder call;
  start(call, route());
  body->push_piece(R"(data: {"choices":[{"index":0,"delta":{"role":"assistant","content":""}}]})"
                   "\n\n");
  const std::string think = chunk(R"("<think>사용자는")");
  body->push_piece(think.substr(0, 30));  // an event cut inside its field
  // The closing tag is split over two events, "</thi" here and "nk>" in the next, so it can only
  // be recognised by carrying the unfinished tag from one delta to the next.
  body->push_piece(think.substr(30) + chunk(R"(" 보고를 원한다</thi")"));
  body->push_piece(chunk(R"("nk>\n\n내일 회의는 ")"));
  // Nothing more is pushed until the first text has arrived, so an implementation that held text
  // back until the end of the stream would fail here. The line breaks after the closing tag are
  // dropped, while the space at the end of the text is kept.
  ASSERT_TRUE(call.wait_for_chunks(1)) << "the answer's first words come before the rest";
  EXPECT_EQ(call.text(), "내일 회의는 ");
  const std::string cut = chunk(R"("3시입니다.")");
  // A Hangul syllable takes three bytes in UTF-8, so adding 1 cuts after the first of them. The
  // bytes have to be joined again before the event is decoded, or the syllable would be damaged.
  const std::size_t inside_a_syllable = cut.find("시") + 1;
  body->push_piece(cut.substr(0, inside_a_syllable));
  body->push_piece(cut.substr(inside_a_syllable) + chunk(R"("")", R"("stop")") +
                   "data: [DONE]\n\n");
  ASSERT_TRUE(call.wait_for_done().has_value());
  // Exactly two pieces: the opening role delta, the think block and the closing delta with empty
  // content must not produce pieces of their own, empty ones included.
  EXPECT_EQ(call.chunks(), (std::vector<std::string>{"내일 회의는 ", "3시입니다."}));
  body->push(EndBody{});
}

// Without [DONE], a finish reason seen earlier makes the end a success; a plain end of the body
// without one counts as a broken connection. An error object inside the stream is reported with
// the server's own message, although the HTTP status was 200.
TEST_F(DirectExchange, AStreamThatEndsWithoutDoneEndsAsItsLastChunkSays) {
  struct Case {
    const char* name;
    std::vector<std::string> pieces;
    bool breaks = false;
    std::optional<std::pair<std::string, std::string>> failure;
  };
  const Case cases[] = {
      {"a finish reason was seen", {chunk(R"("끝")", R"("stop")")}, false, std::nullopt},
      {"no finish reason",
       {chunk(R"("중간")")},
       false,
       std::pair<std::string, std::string>{"network", "응답을 받는 중에 연결이 끊겼어요."}},
      {"the connection broke",
       {chunk(R"("중간")")},
       true,
       std::pair<std::string, std::string>{"network", "응답을 받는 중에 연결이 끊겼어요."}},
      {"an error inside the stream",
       {chunk(R"("중간")"), R"(data: {"error":{"message":"out of memory"}})"
                            "\n\n"},
       false,
       std::pair<std::string, std::string>{
           "server", "모델 서버가 답하는 중에 오류를 알렸어요. (out of memory)"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto body = server_.answer_next(200);
    for (const auto& piece : c.pieces) body->push_piece(piece);
    // Both branches are wrapped in BodyStep because the conditional operator needs one common
    // type.
    body->push(c.breaks ? testing::BodyStep{BreakConnection{}} : testing::BodyStep{EndBody{}});
    CallRecorder call;
    start(call, route());
    const auto outcome = call.wait_for_done();
    if (c.failure) {
      expect_failure(outcome, c.failure->first, c.failure->second);
    } else {
      EXPECT_TRUE(outcome.has_value());
    }
    // Holds for the failing rows too: text that arrived before the failure has still been handed
    // on.
    EXPECT_FALSE(call.text().empty());
  }
}

TEST_F(DirectExchange, DoneEndsTheCallAtOnceAndTheConnectionServesTheNext) {
  for (int i = 0; i < 2; ++i) {
    // Each round queues its own answer on the same server and state, so the second call can find
    // the first one's connection in the transport's cache.
    auto body = server_.answer_next(200);
    body->push_piece(chunk(R"("끝")", R"("stop")") + "data: [DONE]\n\n");
    CallRecorder call;
    start(call, route());
    // The call ends with [DONE], before the server has even closed the body.
    ASSERT_TRUE(call.wait_for_done().has_value());
    EXPECT_EQ(call.text(), "끝");
    body->push(EndBody{});
    // The end of the body is still read after the call ended, so the connection goes back to the
    // transport's cache; it gets there within microseconds, a moment is plenty.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  // The remote port is the client's end as the server sees it. A second connection would have a
  // port of its own, so equal ports show that the first one was reused.
  EXPECT_EQ(requests[0].remote_port, requests[1].remote_port);
}

TEST_F(DirectExchange, EveryRefusalBecomesItsOwnError) {
  struct Case {
    int status;
    std::string body;
    std::string code;
    std::string message;
  };
  // The status alone does not decide: the 400 row becomes model_not_found because its body says
  // the model is not loaded. The detail in brackets comes from error.message or from error itself
  // when that is a string; a body that is HTML or empty gives the status and its standard phrase
  // instead.
  const Case cases[] = {
      {401,
       R"({"error":{"message":"Incorrect API key provided: sk-***","type":"invalid_request_error","code":"invalid_api_key"}})",
       "invalid_key",
       "API 키가 맞지 않아요. 설정에서 확인해 주세요. (Incorrect API key provided: sk-***)"},
      {403, R"({"error":"forbidden"})", "invalid_key",
       "API 키가 맞지 않아요. 설정에서 확인해 주세요. (forbidden)"},
      {404, R"({"error":{"message":"model \"qwen3:8b\" not found, try pulling it first"}})",
       "model_not_found",
       "모델을 찾을 수 없어요: qwen3:8b (model \"qwen3:8b\" not found, try pulling it first)"},
      {400, R"({"error":"Model qwen3:8b is not loaded"})", "model_not_found",
       "모델을 찾을 수 없어요: qwen3:8b (Model qwen3:8b is not loaded)"},
      {429, R"({"error":{"message":"Rate limit reached","code":"rate_limit_exceeded"}})",
       "rate_limited", "요청이 너무 많아요. 잠시 뒤에 다시 시도해 주세요. (Rate limit reached)"},
      {500, "<html><body>Internal error</body></html>", "server",
       "서버 오류가 났어요 (500 Internal Server Error)."},
      {502, "", "server", "서버 오류가 났어요 (502 Bad Gateway)."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.status);
    auto body = server_.answer_next(c.status);
    if (!c.body.empty()) body->push_piece(c.body);
    body->push(EndBody{});
    CallRecorder call;
    start(call, route("sk-x"));
    expect_failure(call.wait_for_done(), c.code, c.message);
    // The body of a refusal may only appear inside the error message, never as rewritten text.
    EXPECT_TRUE(call.chunks().empty());
  }
}

TEST_F(DirectExchange, NothingListeningIsAConnectionFailure) {
  int closed_port = 0;
  {
    // The server is created to obtain a port and destroyed at the end of this block, so the call
    // below goes to a port on which it no longer listens.
    LoopbackServer gone;
    closed_port = gone.port();
  }
  CallRecorder call;
  start(call, {Connection{ConnectionKind::OpenAi,
                          "http://127.0.0.1:" + std::to_string(closed_port) + "/v1", "m"},
               std::nullopt});
  expect_failure(call.wait_for_done(), "network",
                 "서버에 연결할 수 없어요. 인터넷 연결을 확인해 주세요.");
}

TEST_F(DirectExchange, ASecretIsNeverSentOverPlainHttpToAnotherMachine) {
  const std::string refused_key =
      "암호화되지 않은 연결(http://)로는 API 키를 보낼 수 없어요. https:// 주소를 써 주세요.";
  const std::string refused_code =
      "암호화되지 않은 연결(http://)로는 초대 코드를 보낼 수 없어요. https:// 주소를 써 주세요.";
  // A documentation address nothing answers on: had anything been sent, the call would end as a
  // connection failure instead.
  CallRecorder direct;
  start(direct, {Connection{ConnectionKind::OpenAi, "http://192.0.2.1:9/v1", "m"}, "sk-secret"});
  expect_failure(direct.wait_for_done(), "insecure", refused_key);

  // The service's address comes from this variable, while a default Connection selects the service
  // and names no address.
  setenv("CORVANE_SERVER_URL", "http://192.0.2.1:9", 1);
  CallRecorder service;
  start(service, {Connection{}, "invite-code"});
  expect_failure(service.wait_for_done(), "insecure", refused_code);

  // Loopback stays allowed for both, by name too.
  setenv("CORVANE_SERVER_URL", ("http://localhost:" + std::to_string(server_.port())).c_str(), 1);
  server_.answer_next(200)->push(EndBody{});
  CallRecorder local_service;
  start(local_service, {Connection{}, "invite-code"});
  // For the service an empty 200 body is a success, unlike a direct stream that ends without
  // [DONE] or a finish reason.
  EXPECT_TRUE(local_service.wait_for_done().has_value());
  server_.answer_next(200)->push(EndBody{});
  CallRecorder local_direct;
  start(local_direct, route("sk-local"));
  // The outcome is left unchecked, since this empty direct stream ends as a failure; the request
  // it sent is what gets compared below.
  local_direct.wait_for_done();
  const auto requests = server_.requests();
  ASSERT_EQ(requests.size(), 2u);
  EXPECT_EQ(requests[0].header("authorization"), "Bearer invite-code");
  EXPECT_EQ(requests[1].header("authorization"), "Bearer sk-local");
}

TEST_F(DirectExchange, TheConnectionCheckSaysWhatTheServerAnswered) {
  // The third entry has no id and is skipped, which is why the messages below speak of two models
  // and the expected lists hold two names.
  const std::string list =
      R"({"object":"list","data":[{"id":"qwen3:8b","object":"model"},{"id":"llama3.2"},{"object":"model"}]})";
  struct Case {
    const char* name;
    int status;
    std::string body;
    std::string model;
    std::string outcome;
    std::vector<std::string> models;
    std::string message;
  };
  const Case cases[] = {
      {"reached, no model named",
       200,
       list,
       "",
       "ok",
       {"qwen3:8b", "llama3.2"},
       "서버에 연결됐어요. 모델 2개를 찾았어요."},
      {"the model is among them",
       200,
       list,
       "llama3.2",
       "ok",
       {"qwen3:8b", "llama3.2"},
       "서버에 연결됐어요. 모델 2개를 찾았어요."},
      {"the model is not among them",
       200,
       list,
       "gemma3",
       "model_missing",
       {"qwen3:8b", "llama3.2"},
       "서버에 연결됐지만 이 모델은 목록에 없어요: gemma3"},
      {"the key was refused",
       401,
       R"({"error":{"message":"bad key"}})",
       "",
       "invalid_key",
       {},
       "서버가 API 키를 받아 주지 않았어요. 키를 확인해 주세요. (bad key)"},
      {"not a model server's address",
       404,
       "404 page not found",
       "",
       "server",
       {},
       "서버가 모델 목록 대신 오류로 답했어요 (404 Not Found). 주소가 맞는지 확인해 주세요."},
      {"an answer that is no model list",
       200,
       "<html></html>",
       "",
       "server",
       {},
       "서버가 답했지만 모델 목록을 읽을 수 없어요. 주소가 맞는지 확인해 주세요."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto body = server_.answer_next(c.status);
    body->push_piece(c.body);
    body->push(EndBody{});
    // The trailing slash has to be removed before "models" is appended: the path expected below is
    // "/v1/models", not "/v1//models".
    const ConnectionCheck result = check({server_.base_url() + "/v1/", c.model, "sk-1"});
    EXPECT_EQ(result.outcome, c.outcome);
    EXPECT_EQ(result.models, c.models);
    EXPECT_EQ(result.message, c.message);
  }
  const auto requests = server_.requests();
  // Guards the index below. One request is enough to look at, because the rows differ in the
  // server's answer and the model name, not in address or key.
  ASSERT_FALSE(requests.empty());
  EXPECT_EQ(requests[0].path, "/v1/models");
  EXPECT_EQ(requests[0].header("authorization"), "Bearer sk-1");
  EXPECT_EQ(requests[0].header("accept"), "application/json");
}

TEST_F(DirectExchange, TheConnectionCheckRefusesBeforeSendingWhatItMustNot) {
  int closed_port = 0;
  {
    // As in the rewrite test above, a server that is already gone supplies the port, so connecting
    // fails and the outcome is "unreachable".
    LoopbackServer gone;
    closed_port = gone.port();
  }
  EXPECT_EQ(
      check({"http://127.0.0.1:" + std::to_string(closed_port) + "/v1", "", std::nullopt}).outcome,
      "unreachable");
  EXPECT_EQ(check({"127.0.0.1:11434/v1", "", std::nullopt}).outcome, "bad_address");
  EXPECT_EQ(check({"  ", "", std::nullopt}).outcome, "bad_address");
  // The address itself is well formed; it is the key together with plain http to another machine
  // that makes the outcome "insecure".
  EXPECT_EQ(check({"http://192.0.2.1/v1", "", "sk-1"}).outcome, "insecure");
  EXPECT_TRUE(server_.requests().empty());
}

}  // namespace
}  // namespace corvane
