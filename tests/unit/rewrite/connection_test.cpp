// Where a rewrite goes: the stored connection, the administrator's policy, the API key, the
// request to a model server, and which URLs would carry a secret in the clear.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <set>
#include <string>

#include <unistd.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/settings_store.hpp"
#include "rewrite/chat_request.hpp"
#include "rewrite/clear_text.hpp"
#include "rewrite/connection.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// A settings store holding content, in a folder of its own.
class StoredSettings {
 public:
  // The folder name joins the process id and a per-process counter, so stores alive at the same
  // time, such as the three in the API key test, and test programs running in parallel never share
  // a settings file.
  explicit StoredSettings(const json& content) {
    static int counter = 0;
    folder_ = fs::temp_directory_path() /
              ("corvane-connection-" + std::to_string(::getpid()) + "-" + std::to_string(counter++));
    fs::create_directories(folder_);
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before the store opens it.
    std::ofstream(folder_ / "settings.json") << content.dump();
    auto opened = SettingsStore::open(folder_ / "settings.json", std::chrono::milliseconds(100));
    // A constructor cannot use the ASSERT macros, which return. A failed open is therefore
    // recorded here and leaves store_ null, so get() then returns null.
    EXPECT_TRUE(opened) << opened.error();
    if (opened) store_ = *opened;
  }
  ~StoredSettings() {
    // The store must let go before its folder is deleted; as a member it would otherwise outlive
    // this body. The error_code overload keeps remove_all from throwing out of a destructor.
    store_.reset();
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }
  const SettingsStore* get() const { return store_.get(); }

 private:
  fs::path folder_;
  std::shared_ptr<SettingsStore> store_;
};

// Puts the process-wide variable into a known state for one scope. The destructor unsets it rather
// than restoring an earlier value, so two of these must not overlap: the inner one's end would
// also clear the outer one's value.
class ApiKeyVariable {
 public:
  explicit ApiKeyVariable(const char* value) {
    // Null and "" are different cases: null removes the variable, while "" leaves it set but
    // empty, which look_up_api_key treats differently.
    if (value) {
      setenv("CORVANE_API_KEY", value, 1);
    } else {
      unsetenv("CORVANE_API_KEY");
    }
  }
  ~ApiKeyVariable() { unsetenv("CORVANE_API_KEY"); }
};

TEST(Connection, TheStoredKindDecidesAndAnythingElseIsTheService) {
  struct Case {
    const char* name;
    json stored;  // the "connection" value; null = absent
    ConnectionKind kind;
    std::string base_url;
    std::string model;
  };
  const Case cases[] = {
      {"absent", nullptr, ConnectionKind::Service, "", ""},
      {"not an object", "openai", ConnectionKind::Service, "", ""},
      {"service", {{"kind", "service"}, {"baseUrl", "http://x"}}, ConnectionKind::Service, "", ""},
      {"unknown kind", {{"kind", "anthropic"}}, ConnectionKind::Service, "", ""},
      {"kind not a string", {{"kind", 1}}, ConnectionKind::Service, "", ""},
      {"openai",
       {{"kind", "openai"}, {"baseUrl", "http://127.0.0.1:11434/v1"}, {"model", "qwen3:8b"}},
       ConnectionKind::OpenAi, "http://127.0.0.1:11434/v1", "qwen3:8b"},
      {"trailing slashes and white space",
       {{"kind", "openai"}, {"baseUrl", " https://api.openai.com/v1// "}, {"model", " gpt-4o "}},
       ConnectionKind::OpenAi, "https://api.openai.com/v1", "gpt-4o"},
      {"fields missing or of another type",
       {{"kind", "openai"}, {"baseUrl", 5}},
       ConnectionKind::OpenAi, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A null row gives an empty settings object, so the "connection" member is really absent
    // rather than present with a null value.
    StoredSettings settings(c.stored.is_null() ? json::object() : json{{"connection", c.stored}});
    const Connection connection = read_connection(settings.get());
    EXPECT_EQ(connection.kind, c.kind);
    EXPECT_EQ(connection.base_url, c.base_url);
    EXPECT_EQ(connection.model, c.model);
  }
  // No store at all reads the same as a store without a connection.
  EXPECT_EQ(read_connection(nullptr).kind, ConnectionKind::Service);
}

// Covers two steps: parse_policy_file turns the file's text into allow_direct, and
// effective_connection applies that to a connection. Text that is no JSON object forbids, but an
// object forbids only with a literal false, so the number 0 still allows.
TEST(Connection, APolicyThatForbidsMakesAStoredDirectConnectionTheService) {
  struct Case {
    const char* file;
    bool allowed;
  };
  const Case cases[] = {
      {R"({"allowDirectConnection": false})", false},
      {R"({"allowDirectConnection": true})", true},
      {R"({"somethingElse": false})", true},
      {R"({"allowDirectConnection": 0})", true},
      {"{", false},  // meant to say something; what it says cannot be read
      {"[false]", false},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(parse_policy_file(c.file).allow_direct, c.allowed) << c.file;
  }
  // The same connection goes through both policies, so the resulting kind can depend on nothing
  // but allow_direct.
  const Connection direct{ConnectionKind::OpenAi, "http://127.0.0.1:1/v1", "m"};
  EXPECT_EQ(effective_connection(direct, {.allow_direct = false}).kind, ConnectionKind::Service);
  EXPECT_EQ(effective_connection(direct, {.allow_direct = true}).kind, ConnectionKind::OpenAi);
}

TEST(Connection, TheRouteTakesTheSecretOfItsKind) {
  // The variable takes precedence over the stored apiKey, so a value inherited from the shell
  // running the tests would replace "sk-stored" below.
  ApiKeyVariable unset(nullptr);
  StoredSettings settings(json
      {{"inviteCode", " code "},
       {"apiKey", " sk-stored "},
       {"connection", {{"kind", "openai"}, {"baseUrl", "http://127.0.0.1:1/v1"}, {"model", "m"}}}});
  const RewriteRoute direct = route_from_settings(settings.get(), {});
  EXPECT_EQ(direct.connection.kind, ConnectionKind::OpenAi);
  EXPECT_EQ(direct.secret, "sk-stored");
  // The policy must be applied before the secret is picked. Picking by the stored kind would pair
  // the service with the API key; here the route has to carry the invite code, trimmed from " code
  // " to "code".
  const RewriteRoute forbidden = route_from_settings(settings.get(), {.allow_direct = false});
  EXPECT_EQ(forbidden.connection.kind, ConnectionKind::Service);
  EXPECT_EQ(forbidden.secret, "code");
}

// The variable is consulted first and the stored key only when it is unset. Either value is
// trimmed, and one that is empty after trimming counts as no key. Each block ends its
// ApiKeyVariable before the next one begins.
TEST(ApiKey, TheVariableWinsWhenSetEvenToNothing) {
  StoredSettings stored(json{{"apiKey", "  sk-stored\n"}});
  StoredSettings blank(json{{"apiKey", " \t"}});
  StoredSettings wrong_type(json{{"apiKey", 12}});
  {
    ApiKeyVariable unset(nullptr);
    EXPECT_EQ(look_up_api_key(stored.get()), "sk-stored");
    EXPECT_EQ(look_up_api_key(blank.get()), std::nullopt);
    EXPECT_EQ(look_up_api_key(wrong_type.get()), std::nullopt);
    EXPECT_EQ(look_up_api_key(nullptr), std::nullopt);
  }
  {
    ApiKeyVariable set(" sk-env ");
    EXPECT_EQ(look_up_api_key(stored.get()), "sk-env");
    EXPECT_EQ(look_up_api_key(nullptr), "sk-env");
  }
  {
    // Set but empty means "no key": the lookup stops here and does not fall back to "sk-stored".
    ApiKeyVariable empty("");
    EXPECT_EQ(look_up_api_key(stored.get()), std::nullopt);
  }
}

TEST(ClearText, OnlyPlainHttpToAnotherMachineCarriesASecretInTheClear) {
  struct Case {
    const char* url;
    bool in_clear;
  };
  const Case cases[] = {
      {"https://api.openai.com/v1/chat/completions", false},
      {"HTTPS://example.com", false},
      {"http://127.0.0.1:11434/v1/chat/completions", false},
      {"http://127.10.20.30/v1", false},
      {"http://localhost:8080/v1", false},
      {"http://LocalHost/v1", false},
      {"http://[::1]:1234/v1", false},
      {"http://[::1]", false},
      {"http://localhost?x#y", false},
      {"ftp://example.com", false},  // the transports refuse it anyway
      {"", false},
      {"http://example.com/v1", true},
      {"HTTP://10.0.0.5:8000/v1", true},
      {"http://192.168.0.10", true},
      {"http://128.0.0.1", true},
      {"http://127.0.0.1.example.com", true},
      {"http://localhost.example.com", true},
      {"http://127.1/", true},                 // loopback in curl, but not a spelling we trust
      {"http://0x7f.0.0.1/", true},
      {"http://0127.0.0.1/", true},
      {"http://127.0.0.1@example.com/", true},  // user info: the host is example.com
      {"http://example.com:80@127.0.0.1/", true},
      {"http://127.0.0.1\\@example.com/", true},
      {"http:/example.com", true},  // curl reads these as example.com
      {"http:///example.com", true},
      {"http://%6cocalhost/", true},
      {"http://[::ffff:127.0.0.1]/", true},
      {"http://localhost:80x/", true},
      {"http://example.com#@127.0.0.1", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(sends_in_clear_off_machine(c.url), c.in_clear) << c.url;
  }
}

json parsed_body(const HttpRequest& request) { return json::parse(request.body); }

std::string header(const HttpRequest& request, const std::string& name) {
  for (const auto& [key, value] : request.headers) {
    if (key == name) return value;
  }
  return "<none>";
}

TEST(ChatRequest, PostsTheTextUnchangedWithTheTonesSystemPrompt) {
  const Connection connection{ConnectionKind::OpenAi, "http://127.0.0.1:8080/v1", "llama"};
  // The text has spaces at both ends, a line feed and Korean letters, so trimming or re-encoding
  // it would show when the user message is compared with args.text.
  const RewriteArgs args{"  회의 3시로 옮겨요\n- 안건 2개  ", "client", "짧게", false};
  auto request = build_chat_request(connection, std::nullopt, args);
  ASSERT_TRUE(request) << request.error().message;
  EXPECT_EQ(request->method, "POST");
  EXPECT_EQ(request->url, "http://127.0.0.1:8080/v1/chat/completions");
  EXPECT_EQ(header(*request, "authorization"), "<none>");
  EXPECT_EQ(header(*request, "content-type"), "application/json");
  EXPECT_EQ(header(*request, "accept"), "text/event-stream");

  std::vector<std::string> members;
  // A plain json object sorts its members by name and would list "messages" first; ordered_json
  // keeps the order in which they were written to the body.
  const auto in_order = nlohmann::ordered_json::parse(request->body);
  for (const auto& [name, value] : in_order.items()) {
    members.push_back(name);
  }
  EXPECT_EQ(members, (std::vector<std::string>{"model", "stream", "messages", "temperature"}));
  const json body = parsed_body(*request);
  EXPECT_EQ(body["model"], "llama");
  EXPECT_EQ(body["stream"], true);
  ASSERT_EQ(body["messages"].size(), 2u);
  EXPECT_EQ(body["messages"][0]["role"], "system");
  // Comparing the whole object also fails on an extra member, not just on a wrong role or text.
  EXPECT_EQ(body["messages"][1], (json{{"role", "user"}, {"content", args.text}}));
  const std::string system = body["messages"][0]["content"];
  EXPECT_NE(system.find("귀사"), std::string::npos) << "the client tone names its register";
  EXPECT_NE(system.find("짧게"), std::string::npos) << "the slot's note is the user's instruction";
  EXPECT_NE(system.find("숫자"), std::string::npos) << "the shared guard rails";

  // The same call gives the same request; a regeneration asks for another wording.
  EXPECT_EQ(build_chat_request(connection, std::nullopt, args)->body, request->body);
  RewriteArgs again = args;
  // Only this flag differs from args, so the new system prompt and the higher temperature come
  // from it alone, while the user message stays the same.
  again.regenerate = true;
  const json regenerated = parsed_body(*build_chat_request(connection, std::nullopt, again));
  EXPECT_NE(regenerated["messages"][0]["content"], body["messages"][0]["content"]);
  EXPECT_GT(regenerated["temperature"].get<double>(), body["temperature"].get<double>());
  EXPECT_EQ(regenerated["messages"][1], body["messages"][1]);
}

TEST(ChatRequest, EachPresetHasItsOwnPromptAndAnUnknownOneStillGetsAPoliteTone) {
  const Connection connection{ConnectionKind::OpenAi, "https://h/v1", "m"};
  // The set merges equal prompts. Six entries for six presets mean that the unknown "other" gets a
  // prompt differing from all five named ones; had it reused one of theirs, the size would be
  // five.
  std::set<std::string> prompts;
  for (const char* preset : {"report", "request", "notice", "peer", "client", "other"}) {
    auto request = build_chat_request(connection, std::nullopt, {"글", preset, std::nullopt, false});
    ASSERT_TRUE(request);
    prompts.insert(parsed_body(*request)["messages"][0]["content"].get<std::string>());
  }
  EXPECT_EQ(prompts.size(), 6u);
}

TEST(ChatRequest, RefusesWhatCannotOrMustNotBeSent) {
  const RewriteArgs args{"글", "peer", std::nullopt, false};
  struct Case {
    const char* name;
    Connection connection;
    std::optional<std::string> key;
    std::string code;
  };
  // Each row has one reason for refusal and is otherwise sendable. The key in the last row would
  // end its header line at the line feed and add "x-injected: 1" as a header of its own.
  const Case cases[] = {
      {"no address", {ConnectionKind::OpenAi, "", "m"}, std::nullopt, "no_code"},
      {"no model", {ConnectionKind::OpenAi, "http://127.0.0.1:1/v1", ""}, std::nullopt, "no_code"},
      {"a key over plain http to another machine",
       {ConnectionKind::OpenAi, "http://10.0.0.5:8000/v1", "m"},
       "sk-1",
       "insecure"},
      {"a key with a line feed",
       {ConnectionKind::OpenAi, "https://h/v1", "m"},
       "sk\nx-injected: 1",
       "network"},
  };
  for (const Case& c : cases) {
    auto request = build_chat_request(c.connection, c.key, args);
    ASSERT_FALSE(request) << c.name;
    EXPECT_EQ(request.error().code, c.code) << c.name;
  }
  // Without a key, plain http to a company server is the user's choice (the page warns).
  auto keyless = build_chat_request({ConnectionKind::OpenAi, "http://10.0.0.5:8000/v1", "m"},
                                    std::nullopt, args);
  EXPECT_TRUE(keyless);
  // Same host and model as the line feed row, so that row is refused for the content of its key
  // and not for having one.
  auto with_key =
      build_chat_request({ConnectionKind::OpenAi, "https://h/v1", "m"}, "sk-1", args);
  ASSERT_TRUE(with_key);
  EXPECT_EQ(header(*with_key, "authorization"), "Bearer sk-1");
}

}  // namespace
}  // namespace corvane
