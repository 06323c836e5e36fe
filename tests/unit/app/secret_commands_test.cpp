// The secret commands (set_secret, secret_state, reveal_secret), what a page may do with
// secrets through the settings bridge, and what the program does while the secrets load.
#include <gtest/gtest.h>

#include <cstdlib>

#include "fake_credential_store.hpp"
#include "harness.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;
using testing_support::eventually;

// Builds the arguments of the secret commands. Without a value the "value" member is left out
// altogether rather than sent as null, which is how the malformed-arguments test makes a
// set_secret that lacks one.
json secret(const char* name, std::optional<const char*> value = std::nullopt) {
  json args{{"name", name}};
  if (value) args["value"] = *value;
  return args;
}

// Runs the UI tasks once the keeper's worker has posted its load (or a write's answer) after
// `since` posts: the post may already have run in the drain that every send makes.
void run_posted(Harness& h, std::size_t since) {
  // Strictly more than `since`: the count must be read before the send or release that causes the
  // post. Read afterwards, it could already include that post, and the wait would run out. A
  // failed ASSERT here leaves only this helper, so the test itself goes on.
  ASSERT_TRUE(eventually([&] { return h.shell.posted() > since; }));
  h.shell.drain();
}

TEST(SecretCommands, SetStateAndRevealOverTheSettingsFileFallback) {
  // No store opener is passed, so the secrets live in settings.json and each call is answered
  // within the drain that invoke makes; run_posted is not needed.
  Harness h;
  EXPECT_EQ(without_id(h.invoke("secret_state", secret("inviteCode"))),
            resolved({{"stored", false}}));
  EXPECT_EQ(without_id(h.invoke("reveal_secret", secret("inviteCode"))), resolved(nullptr));

  // The spaces around the code are trimmed before it is kept: "  code-1  " is revealed and written
  // to disk as "code-1".
  EXPECT_EQ(without_id(h.invoke("set_secret", secret("inviteCode", "  code-1  "))),
            resolved(nullptr));
  EXPECT_EQ(without_id(h.invoke("secret_state", secret("inviteCode"))),
            resolved({{"stored", true}}));
  EXPECT_EQ(without_id(h.invoke("reveal_secret", secret("inviteCode"))), resolved("code-1"));
  // The two names are kept apart: storing the invite code leaves apiKey unset.
  EXPECT_EQ(without_id(h.invoke("secret_state", secret("apiKey"))), resolved({{"stored", false}}));
  // Written at once: the rewrite after a save uses it, and a crash does not lose it.
  EXPECT_EQ(h.on_disk(), (json{{"inviteCode", "code-1"}}));

  // A value that trims to nothing deletes the secret. The file then holds an empty object, not an
  // inviteCode member with blank text.
  EXPECT_EQ(without_id(h.invoke("set_secret", secret("inviteCode", " "))), resolved(nullptr));
  EXPECT_EQ(without_id(h.invoke("secret_state", secret("inviteCode"))),
            resolved({{"stored", false}}));
  EXPECT_EQ(h.on_disk(), json::object());
}

TEST(SecretCommands, MalformedArgumentsAreRefusedWithoutTouchingAnything) {
  Harness h(json{{"inviteCode", "kept"}});
  // In order: a name that is no secret, a missing value, a value that is not a string, a missing
  // name, and the name of an ordinary setting.
  for (const auto& [command, args] : std::vector<std::pair<std::string, json>>{
           {"set_secret", secret("password", "x")},
           {"set_secret", secret("inviteCode")},
           {"set_secret", json{{"name", "inviteCode"}, {"value", 5}}},
           {"secret_state", json::object()},
           {"reveal_secret", secret("shortcut")},
       }) {
    const json answer = h.invoke(command, args);
    EXPECT_EQ(answer["kind"], "reject") << command << " " << args.dump();
    // These errors are plain strings, unlike the object with code and message that a rewrite
    // rejects with.
    EXPECT_TRUE(answer["error"].is_string());
  }
  // Three of the refused calls were set_secret, two of them naming this very secret, so the old
  // value shows that none was partly applied.
  EXPECT_EQ(without_id(h.invoke("reveal_secret", secret("inviteCode"))), resolved("kept"));
}

TEST(SecretCommands, APageReadsNoSecretThroughTheSettingsAndWritesOneOnlyToTheKeeper) {
  auto credentials = std::make_shared<FakeCredentials>();
  Harness h(json{{"inviteCode", "file-code"}, {"apiKey", "sk-file"}}, fake_opener(credentials));
  // Waits for the load, which moves both values from the file into the credential store. The
  // checks below depend on that move being over.
  run_posted(h, 0);
  for (const char* key : {"inviteCode", "apiKey"}) {
    // Both secrets are stored at this point, yet the bridge answers as if the keys did not exist,
    // so the page learns neither the value nor that there is one.
    EXPECT_EQ(without_id(h.store({{"op", "get"}, {"key", key}})),
              resolved({{"exists", false}, {"value", nullptr}}))
        << key;
  }
  // A page that still stores the code as a setting: it reaches the system store, not the file.
  const std::uint64_t id = h.next_id++;
  // The message is sent by hand instead of through h.store, because the answer comes only after
  // the keeper's worker has written. h.store looks for it right after its own drain and could find
  // nothing.
  const std::size_t before = h.shell.posted();
  h.send(json{
      {"kind", "store"}, {"id", id}, {"op", "set"}, {"key", "inviteCode"}, {"value", " typed "}}
             .dump());
  run_posted(h, before);
  EXPECT_EQ(without_id(h.answer_to(id, WindowLabel::Settings)), resolved(nullptr));
  // The explicit save comes before the look at the file, so a code that had slipped into the
  // ordinary settings would show up there.
  EXPECT_EQ(h.store({{"op", "save"}})["kind"], "resolve");
  EXPECT_EQ(credentials->value(SecretName::InviteCode), "typed");
  EXPECT_EQ(h.on_disk(), json::object());
  EXPECT_EQ(h.store({{"op", "set"}, {"key", "apiKey"}, {"value", 5}})["kind"], "reject");
  EXPECT_EQ(without_id(h.invoke("reveal_secret", secret("inviteCode"))), resolved("typed"));
  EXPECT_EQ(without_id(h.invoke("reveal_secret", secret("apiKey"))), resolved("sk-file"));
}

TEST(SecretCommands, AStoreThatRefusesMakesSetSecretRejectInKorean) {
  auto credentials = std::make_shared<FakeCredentials>();
  credentials->values = {{"inviteCode", "old"}};
  Harness h(std::nullopt, fake_opener(credentials));
  run_posted(h, 0);
  // Set only after the load has finished, so it is the set_secret below that meets the refusal.
  credentials->refuse_writes = true;
  const std::uint64_t id = h.next_id++;
  const std::size_t before = h.shell.posted();
  h.send(json{
      {"kind", "invoke"}, {"id", id}, {"cmd", "set_secret"}, {"args", secret("inviteCode", "new")}}
             .dump());
  run_posted(h, before);
  // The rejection carries the store's own reason in brackets after the Korean sentence, and the
  // old code stays in use.
  EXPECT_EQ(without_id(h.answer_to(id, WindowLabel::Settings)),
            rejected("초대 코드를 저장하지 못했어요. (the store refused)"));
  EXPECT_EQ(without_id(h.invoke("reveal_secret", secret("inviteCode"))), resolved("old"));
}

TEST(SecretsAtStart, ACodeInTheSettingsFileMovesToTheStoreAndTheRewriteUsesIt) {
  auto credentials = std::make_shared<FakeCredentials>();
  Harness h(json{{"inviteCode", "legacy-code"}, {"shortcut", "alt+KeyK"}},
            fake_opener(credentials));
  run_posted(h, 0);
  EXPECT_EQ(credentials->value(SecretName::InviteCode), "legacy-code");
  // Only the secret leaves the file; the shortcut next to it is kept.
  EXPECT_EQ(h.on_disk(), (json{{"shortcut", "alt+KeyK"}}));
  EXPECT_EQ(h.stored("inviteCode"), "<absent>");

  h.send(json{{"kind", "invoke"},
              {"id", 50},
              {"cmd", "rewrite"},
              {"args",
               {{"args",
                 {{"text", "t"}, {"preset", "report"}, {"note", nullptr}, {"regenerate", false}}},
                {"onChunk", {{"channel", 1}}}}}}
             .dump(),
         WindowLabel::Popup);
  ASSERT_EQ(h.http->count(), 1u);
  bool authorised = false;
  for (const auto& [name, value] : h.http->requests[0].headers) {
    if (value == "Bearer legacy-code") authorised = true;
  }
  EXPECT_TRUE(authorised);
}

// The id doubles as the channel number, so calls with different ids also stream to different
// channels.
json rewrite_message(std::uint64_t id) {
  return {
      {"kind", "invoke"},
      {"id", id},
      {"cmd", "rewrite"},
      {"args",
       {{"args", {{"text", "t"}, {"preset", "report"}, {"note", nullptr}, {"regenerate", false}}},
        {"onChunk", {{"channel", id}}}}}};
}

TEST(SecretsAtStart, CallsBeforeTheLoadWaitForItAndOnlyTheNewestRewriteRuns) {
  auto credentials = std::make_shared<FakeCredentials>();
  credentials->values = {{"inviteCode", "from-keyring"}};
  // While held, the load does not finish, so the calls below arrive before any secret is known.
  credentials->held = true;  // the keyring asks for its password
  Harness h(json{{"shortcut", "alt+KeyK"}}, fake_opener(credentials));

  // Nothing decided yet: no settings window for a code that may well be stored.
  ASSERT_TRUE(h.app->setup_hook());
  EXPECT_EQ(h.shell.window_log(), std::vector<std::string>{});
  h.send(
      json{{"kind", "invoke"}, {"id", 10}, {"cmd", "secret_state"}, {"args", secret("inviteCode")}}
          .dump());
  // Both rewrites are sent while the load is held; the second makes the first outdated before
  // either could reach the service.
  h.send(rewrite_message(11).dump(), WindowLabel::Popup);
  h.send(rewrite_message(12).dump(), WindowLabel::Popup);
  EXPECT_TRUE(h.shell.pages.empty()) << "nothing is answered before the load";
  EXPECT_EQ(h.http->count(), 0u);

  const std::size_t before = h.shell.posted();
  credentials->release();
  run_posted(h, before);
  EXPECT_EQ(h.shell.window_log(), std::vector<std::string>{}) << "a code is stored";
  EXPECT_EQ(without_id(h.answer_to(10, WindowLabel::Settings)), resolved({{"stored", true}}));
  // The older call was superseded while it waited: it ends as such calls do, unsent.
  EXPECT_EQ(without_id(h.answer_to(11, WindowLabel::Popup)), resolved(nullptr));
  ASSERT_EQ(h.http->count(), 1u);
  // answer_to gives a null json when no message carries the id. A finished call would give an
  // object, even one whose value is null.
  EXPECT_TRUE(h.answer_to(12, WindowLabel::Popup).is_null()) << "streaming, not answered yet";
}

TEST(SecretsAtStart, HidingThePopupWhileTheLoadWaitsDropsTheRewriteUnsent) {
  auto credentials = std::make_shared<FakeCredentials>();
  credentials->values = {{"inviteCode", "c"}};
  credentials->held = true;
  Harness h(std::nullopt, fake_opener(credentials));
  h.send(rewrite_message(20).dump(), WindowLabel::Popup);
  // Hiding counts against a rewrite that is still waiting, not just one that streams: after the
  // load it resolves with null and no request is made.
  ASSERT_TRUE(h.app->hide_popup());
  const std::size_t before = h.shell.posted();
  credentials->release();
  run_posted(h, before);
  EXPECT_EQ(without_id(h.answer_to(20, WindowLabel::Popup)), resolved(nullptr));
  EXPECT_EQ(h.http->count(), 0u);
}

TEST(SecretsAtStart, WithNoCodeAnywhereTheSettingsWindowOpensOnceLoaded) {
  auto credentials = std::make_shared<FakeCredentials>();
  credentials->held = true;
  Harness h(std::nullopt, fake_opener(credentials));
  // Runs while the load is held, so whether to open the window is left until the load reports that
  // no code exists.
  ASSERT_TRUE(h.app->setup_hook());
  EXPECT_EQ(h.shell.window_log(), std::vector<std::string>{});
  const std::size_t before = h.shell.posted();
  credentials->release();
  run_posted(h, before);
  EXPECT_EQ(h.shell.window_log(), (std::vector<std::string>{"show settings", "focus settings"}));
  EXPECT_EQ(h.diagnostics, std::vector<std::string>{"secrets: kept in the fake store"});
}

TEST(SecretsAtStart, TheConnectionCheckWaitsForTheStoredKeyAndSendsTheKeyringsOwn) {
  // The variable would win over the stored key.
#ifdef _WIN32
  _putenv_s("CORVANE_API_KEY", "");
#else
  // The environment belongs to the whole process, so this has to happen before the application
  // looks for a key.
  unsetenv("CORVANE_API_KEY");
#endif
  auto credentials = std::make_shared<FakeCredentials>();
  credentials->values = {{"apiKey", "sk-keyring"}};
  credentials->held = true;
  Harness h(std::nullopt, fake_opener(credentials));
  // The null apiKey means the page supplies no key of its own, so the check has to use the stored
  // one and therefore wait for the load.
  const json check{{"baseUrl", "http://127.0.0.1:8080/v1"}, {"model", ""}, {"apiKey", nullptr}};
  h.send(json{{"kind", "invoke"}, {"id", 30}, {"cmd", "check_connection"}, {"args", check}}.dump());
  EXPECT_EQ(h.http->count(), 0u) << "no key is known yet, so nothing is sent";
  const std::size_t before = h.shell.posted();
  credentials->release();
  run_posted(h, before);
  ASSERT_EQ(h.http->count(), 1u);
  std::string authorization;
  for (const auto& [name, value] : h.http->requests[0].headers) {
    // The name is compared exactly, so the header must be sent in lower case for this test to find
    // it.
    if (name == "authorization") authorization = value;
  }
  EXPECT_EQ(authorization, "Bearer sk-keyring");
}

}  // namespace
}  // namespace corvane::testing
