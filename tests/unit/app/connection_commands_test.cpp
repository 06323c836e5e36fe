// The direct connection through the bridge: where `rewrite` goes, the policy command, the
// connection check, the settings window at start, and calls dropped as soon as they are
// superseded or the popup hides.
#include <gtest/gtest.h>

#include <cstdlib>
#include <thread>

#include "harness.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;

// Complete for a direct connection: both address and model are present. The address ends in a
// slash, so the URL check below also shows that the path is joined without a doubled one.
const json kDirect = {
    {"kind", "openai"}, {"baseUrl", "http://127.0.0.1:11434/v1/"}, {"model", "qwen3:8b"}};

json rewrite_call(std::uint64_t channel) {
  return rewrite_args(channel, "회의록 공유 부탁", "request");
}

std::string header(const HttpRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

// Plays the HTTP runtime: the callbacks arrive on a thread other than the UI thread, and the join
// keeps the test sequential. What they post for the UI thread is seen only after `drain`.
void on_runtime_thread(const std::function<void()>& work) { std::thread(work).join(); }

// The key these tests mean is the stored one: a CORVANE_API_KEY in the environment would win.
class ApiKeyUnset : public ::testing::Test {
 protected:
  // Runs before the test body builds its harness. The removal lasts for the rest of the process,
  // not just for one test.
  void SetUp() override {
#ifdef _WIN32
    _putenv_s("CORVANE_API_KEY", "");  // an empty value removes the variable there
#else
    unsetenv("CORVANE_API_KEY");
#endif
  }
};

using RewriteDispatch = ApiKeyUnset;

TEST_F(RewriteDispatch, AStoredDirectConnectionSendsToTheModelServerWithTheStoredKey) {
  // An invite code is stored as well, so the request also shows that the direct connection takes
  // precedence over the service. The spaces around the key must not reach the header.
  Harness h(json{{"connection", kDirect}, {"apiKey", " sk-1 "}, {"inviteCode", "code"}});
  const auto id = h.start_rewrite(rewrite_call(4));
  ASSERT_EQ(h.http->count(), 1u);
  const HttpRequest& request = h.http->requests[0];
  EXPECT_EQ(request.url, "http://127.0.0.1:11434/v1/chat/completions");
  EXPECT_EQ(header(request, "authorization"), "Bearer sk-1");
  EXPECT_EQ(json::parse(request.body)["model"], "qwen3:8b");
  EXPECT_EQ(h.diagnostics, std::vector<std::string>{"rewrite: connection openai"});

  auto exchange = h.http->exchange(0);
  on_runtime_thread([&] {
    // A failed ASSERT in here leaves only the lambda; the test goes on to the drain and the
    // comparison.
    ASSERT_TRUE(exchange->on_head(200));
    // The second event is cut inside the word "choices", so its first part has to be kept until
    // the next piece completes it. The first event is whole and can be passed on at once.
    ASSERT_TRUE(exchange->on_body(
        "data: {\"choices\":[{\"delta\":{\"content\":\"회의록을 \"}}]}\n\ndata: {\"choi"));
    ASSERT_TRUE(exchange->on_body(
        "ces\":[{\"delta\":{\"content\":\"공유해 주시겠어요?\"}}]}\n\ndata: [DONE]\n\n"));
    exchange->on_end();
  });
  h.shell.drain();
  // The resolve must come after both chunks, as it ends the call. The closing [DONE] event
  // produces no chunk of its own.
  const std::vector<json> expected = {
      {{"kind", "channel"}, {"channel", 4}, {"message", "회의록을 "}},
      {{"kind", "channel"}, {"channel", 4}, {"message", "공유해 주시겠어요?"}},
      {{"kind", "resolve"}, {"id", id}, {"value", nullptr}},
  };
  EXPECT_EQ(h.shell.messages_to(WindowLabel::Popup), expected);
}

TEST_F(RewriteDispatch, ARefusedKeyIsRejectedWithItsOwnCode) {
  Harness h(json{{"connection", kDirect}, {"apiKey", "sk-bad"}});
  const auto id = h.start_rewrite(rewrite_call(1));
  auto exchange = h.http->exchange(0);
  on_runtime_thread([&] {
    exchange->on_head(401);
    exchange->on_body(R"({"error":{"message":"invalid key"}})");
    exchange->on_end();
  });
  h.shell.drain();
  // The error is an object with a code, not a plain text, and the server's own `error.message` is
  // added in parentheses. The body of a refused request therefore has to be read before the reject
  // is built.
  const json expected = {
      {"kind", "reject"},
      {"id", id},
      {"error",
       {{"code", "invalid_key"},
        {"message", "API 키가 맞지 않아요. 설정에서 확인해 주세요. (invalid key)"}}}};
  EXPECT_EQ(h.shell.messages_to(WindowLabel::Popup), std::vector<json>{expected});
}

TEST_F(RewriteDispatch, UnderAForbiddingPolicyTheStoredDirectConnectionIsTheService) {
  Harness h(json{{"connection", kDirect}, {"apiKey", "sk-1"}, {"inviteCode", "code"}});
  h.policy.allow_direct = false;
  h.start_rewrite(rewrite_call(1));
  ASSERT_EQ(h.http->count(), 1u);
  EXPECT_TRUE(h.http->requests[0].url.ends_with("/api/rewrite"));
  // The bearer is now the invite code: the key meant for the model server must not go to the
  // service.
  EXPECT_EQ(header(h.http->requests[0], "authorization"), "Bearer code");
  EXPECT_EQ(h.diagnostics, std::vector<std::string>{"rewrite: connection service"});
}

TEST_F(RewriteDispatch, ADirectConnectionWithoutAModelAsksForTheSettings) {
  Harness h(json{{"connection", {{"kind", "openai"}, {"baseUrl", "http://127.0.0.1:1/v1"}}}});
  const auto id = h.start_rewrite(rewrite_call(1));
  // The missing model is noticed before the transport is used, so the reject needs no exchange.
  EXPECT_EQ(h.http->count(), 0u);
  EXPECT_EQ(without_id(h.answer_to(id, WindowLabel::Popup)),
            rejected({{"code", "no_code"},
                      {"message", "설정에서 내 AI 서버의 주소와 모델을 먼저 입력해 주세요."}}));
}

TEST(ConnectionPolicyCommand, SaysWhetherTheSecondChoiceMayBeOffered) {
  Harness h;
  EXPECT_EQ(without_id(h.invoke("connection_policy")),
            resolved({{"allowDirect", true}, {"reason", nullptr}}));
  // Changed between two calls on the same application, so the policy has to be read for each call
  // and not kept from the first.
  h.policy.allow_direct = false;
  EXPECT_EQ(without_id(h.invoke("connection_policy")),
            resolved({{"allowDirect", false},
                      {"reason", "이 컴퓨터의 관리자가 내 AI 서버 연결을 허용하지 않았어요."}}));
}

using CheckConnectionCommand = ApiKeyUnset;

TEST_F(CheckConnectionCommand, AsksForTheModelListWithTheKeyThePageNamesOrTheStoredOne) {
  struct Case {
    const char* name;
    json api_key;
    std::string authorization;
  };
  // A key is stored in all three rows. The blank row thus shows that an empty string means no key
  // at all and does not fall back to the stored one, as null does.
  const Case cases[] = {
      {"the page's key", " sk-typed ", "Bearer sk-typed"},
      {"null: the stored key", nullptr, "Bearer sk-stored"},
      {"blank: no key", "", "<none>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Harness h(json{{"apiKey", "sk-stored"}});
    // The answer comes only after the exchange below has ended, so the message is sent by hand and
    // its id kept to find the answer later.
    const std::uint64_t id = h.next_id++;
    h.send(json{
        {"kind", "invoke"},
        {"id", id},
        {"cmd", "check_connection"},
        {"args",
         {{"baseUrl", "http://127.0.0.1:8080/v1/"}, {"model", "llama"}, {"apiKey", c.api_key}}}}
               .dump());
    ASSERT_EQ(h.http->count(), 1u);
    const HttpRequest& request = h.http->requests[0];
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.url, "http://127.0.0.1:8080/v1/models");
    EXPECT_TRUE(request.body.empty());
    EXPECT_EQ(header(request, "authorization"), c.authorization);

    auto exchange = h.http->exchange(0);
    on_runtime_thread([&] {
      exchange->on_head(200);
      exchange->on_body(R"({"data":[{"id":"llama"},{"id":"qwen"}]})");
      exchange->on_end();
    });
    h.shell.drain();
    EXPECT_EQ(without_id(h.answer_to(id, WindowLabel::Settings)),
              resolved({{"outcome", "ok"},
                        {"models", {"llama", "qwen"}},
                        {"message", "서버에 연결됐어요. 모델 2개를 찾았어요."}}));
  }
}

TEST_F(CheckConnectionCommand, RejectsOnlyMalformedArguments) {
  Harness h;
  // The three rejected calls have, in turn, no address, a number as the model and a number as the
  // key.
  EXPECT_EQ(h.invoke("check_connection", {{"model", ""}, {"apiKey", nullptr}})["kind"], "reject");
  EXPECT_EQ(h.invoke("check_connection", {{"baseUrl", "x"}, {"model", 1}})["kind"], "reject");
  EXPECT_EQ(h.invoke("check_connection", {{"baseUrl", "x"}, {"model", ""}, {"apiKey", 5}})["kind"],
            "reject");
  // An unusable address is still a valid string argument, so it is reported as an outcome in a
  // resolve. `apiKey` may also be left out.
  EXPECT_EQ(without_id(h.invoke("check_connection", {{"baseUrl", "ftp://x"}, {"model", ""}})),
            resolved({{"outcome", "bad_address"},
                      {"models", json::array()},
                      {"message",
                       "서버 주소가 올바르지 않아요. http:// 또는 https://로 시작하는 주소를 넣어 "
                       "주세요."}}));
  EXPECT_EQ(h.http->count(), 0u);
}

struct StartCase {
  std::string name;
  json settings;
  bool allow_direct;
  bool settings_shown;
};

class StartWithConnection : public ::testing::TestWithParam<StartCase> {};

TEST_P(StartWithConnection, OpensTheSettingsWhenTheChosenConnectionCannotWork) {
  const StartCase& c = GetParam();
  Harness h(c.settings);
  // Set before `setup_hook`, which weighs the stored connection against the policy.
  h.policy.allow_direct = c.allow_direct;
  ASSERT_TRUE(h.app->setup_hook());
  const bool shown = std::ranges::find(h.shell.log, "show settings") != h.shell.log.end();
  EXPECT_EQ(shown, c.settings_shown);
}

// A direct connection needs both address and model, and no code. An incomplete one opens the
// settings even with a code stored, as there is no fallback to the service. Where the policy
// forbids it, or the kind is unknown, the service is meant, and then the code decides.
INSTANTIATE_TEST_SUITE_P(
    Table, StartWithConnection,
    ::testing::Values(
        StartCase{"direct_complete_without_a_code", json{{"connection", kDirect}}, true, false},
        StartCase{"direct_without_a_model",
                  json{{"connection", {{"kind", "openai"}, {"baseUrl", "http://h/v1"}}},
                       {"inviteCode", "code"}},
                  true, true},
        StartCase{"direct_without_an_address",
                  json{{"connection", {{"kind", "openai"}, {"model", "m"}}}}, true, true},
        StartCase{"direct_forbidden_and_no_code", json{{"connection", kDirect}}, false, true},
        StartCase{"direct_forbidden_with_a_code",
                  json{{"connection", kDirect}, {"inviteCode", "code"}}, false, false},
        StartCase{"unknown_kind_is_the_service",
                  json{{"connection", {{"kind", "other"}}}, {"inviteCode", "code"}}, true, false}),
    [](const auto& info) { return info.param.name; });

TEST(Supersede, ANewCallAndAHiddenPopupHaveTheTransportLookAgain) {
  Harness h(json{{"inviteCode", "c"}});
  h.start_rewrite(rewrite_call(1));
  // The first call already counts, though it has nothing to supersede: the count goes to 1, then 2
  // for the second call and 3 for the hide.
  EXPECT_EQ(h.http->look_agains.load(), 1);
  h.start_rewrite(rewrite_call(2));
  EXPECT_EQ(h.http->look_agains.load(), 2);
  ASSERT_TRUE(h.app->hide_popup());
  EXPECT_EQ(h.http->look_agains.load(), 3);
}

TEST(Supersede, ACallNoLongerWantedEndsWithSuccessAndTheCurrentOneGoesOn) {
  Harness h(json{{"inviteCode", "c"}});
  const auto first = h.start_rewrite(rewrite_call(1));
  auto waiting = h.http->exchange(0);  // still waiting for its head
  EXPECT_TRUE(waiting->still_wanted());
  const auto second = h.start_rewrite(rewrite_call(2));
  auto current = h.http->exchange(1);
  // Both start at the opposite of the expected value, so the checks cannot pass unless the lambda
  // has assigned them.
  bool first_wanted = true;
  bool second_wanted = false;
  on_runtime_thread([&] {
    first_wanted = waiting->still_wanted();
    second_wanted = current->still_wanted();
  });
  EXPECT_FALSE(first_wanted);
  EXPECT_TRUE(second_wanted);
  h.shell.drain();
  // Being superseded is no error: the page gets an ordinary resolve with null.
  EXPECT_EQ(without_id(h.answer_to(first, WindowLabel::Popup)), resolved(nullptr));
  EXPECT_TRUE(h.answer_to(second, WindowLabel::Popup).is_null()) << "still streaming";

  ASSERT_TRUE(h.app->hide_popup());
  EXPECT_FALSE(current->still_wanted());
  h.shell.drain();
  EXPECT_EQ(without_id(h.answer_to(second, WindowLabel::Popup)), resolved(nullptr));

  h.app.reset();  // the gate closes with the application
  // The exchange outlives the application here, so the question must be answered with no, without
  // reaching into the destroyed object.
  EXPECT_FALSE(waiting->still_wanted());
}

}  // namespace
}  // namespace corvane::testing
