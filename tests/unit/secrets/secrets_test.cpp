// The secrets' keeper over a fake credential store: the move out of an older settings.json,
// the fallback to that file without a store, writes, and what is seen before the load ends.
#include "platform/secrets.hpp"

#include <deque>
#include <functional>
#include <mutex>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/settings_store.hpp"
#include "fake_credential_store.hpp"
#include "temp_folder.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;
using testing_support::eventually;
using testing_support::read_file;
using testing_support::write_file;

// The owner's thread, played by the test: posted tasks wait here until run.
class OwnerQueue {
 public:
  // Tasks can arrive from the keeper's worker thread while the test thread drains the queue, so
  // each access to tasks_ takes the mutex.
  void post(std::function<void()> task) {
    std::lock_guard lock(mutex_);
    tasks_.push_back(std::move(task));
  }
  // Runs what has been posted, waiting (bounded) until something has been.
  bool run_posted() {
    // The wait covers just the arrival of a first task. If none comes within the bound of
    // eventually, the result is false and nothing has run.
    if (!eventually([this] { return !empty(); })) return false;
    // Runs until the queue is found empty, so a task posted by a running task is run in the same
    // call.
    for (;;) {
      std::function<void()> task;
      {
        // The lock covers just the removal and is released before the task runs. A task that posts
        // again would otherwise lock the same non-recursive mutex twice on one thread.
        std::lock_guard lock(mutex_);
        if (tasks_.empty()) return true;
        task = std::move(tasks_.front());
        tasks_.pop_front();
      }
      task();
    }
  }
  // Takes the mutex itself, so it must not be called by code that already holds it.
  bool empty() {
    std::lock_guard lock(mutex_);
    return tasks_.empty();
  }

 private:
  std::mutex mutex_;
  std::deque<std::function<void()>> tasks_;
};

// One keeper with its settings file, fake credential store, owner queue and log. The constructor
// only prepares the file and the settings store, so a test can still change the credentials before
// start begins the load.
struct Keeper {
  // Passing a null store makes the opener find none, which is how the fallback to the settings
  // file is reached.
  explicit Keeper(json settings = json::object(),
                  std::shared_ptr<FakeCredentials> store = std::make_shared<FakeCredentials>())
      : credentials(std::move(store)) {
    // The content has to be on disk before the open below, because the settings store reads it
    // from there.
    write_file(folder / "settings.json", settings.dump());
    settings_store = *SettingsStore::open(folder / "settings.json", std::chrono::milliseconds(50));
  }
  // Returns without waiting for the load, whose end shows only once the owner queue is run. The
  // callbacks capture this, so a Keeper must stay where it was built while its secrets live.
  void start(bool move_from_settings = true) {
    secrets = Secrets::start(Secrets::Parts{
        .settings = settings_store,
        .open_store = fake_opener(credentials),
        .post = [this](std::function<void()> task) { owner.post(std::move(task)); },
        .log = [this](std::string_view line) { log.emplace_back(line); },
        .move_from_settings = move_from_settings,
    });
  }
  // The load's result comes through the owner queue, so loaded() is checked only after the posted
  // tasks ran. A failed assertion here ends this helper, not the test that called it.
  void start_and_load(bool move_from_settings = true) {
    start(move_from_settings);
    ASSERT_TRUE(owner.run_posted());
    ASSERT_TRUE(secrets->loaded());
  }
  // Parsing with exceptions off turns a malformed file into a discarded value, which shows up as a
  // failed comparison instead of a throw.
  json on_disk() const { return json::parse(read_file(folder / "settings.json"), nullptr, false); }
  // Makes the asynchronous write look synchronous: it starts the write, runs the owner queue if no
  // answer came during the call, and returns the answer. The callback writes to a local by
  // reference, so the answer is expected before this returns.
  std::expected<void, std::string> set(SecretName name, std::string value) {
    std::optional<std::expected<void, std::string>> outcome;
    secrets->set(name, std::move(value), [&](auto result) { outcome = std::move(result); });
    // When the answer came during the call, nothing needs to be posted, and run_posted would wait
    // out its bound and fail.
    if (!outcome) {
      EXPECT_TRUE(owner.run_posted());
    }
    EXPECT_TRUE(outcome.has_value()) << "set never answered";
    return outcome ? *outcome : std::unexpected(std::string("no answer"));
  }

  // Members are destroyed in reverse order: secrets goes first, while the log, the queue and the
  // stores its callbacks use still exist, and the folder goes last. Keep secrets at the end.
  testing_support::TempFolder folder;
  std::shared_ptr<FakeCredentials> credentials;
  std::shared_ptr<SettingsStore> settings_store;
  OwnerQueue owner;
  std::vector<std::string> log;
  std::unique_ptr<Secrets> secrets;
};

// Each row gives the file and the store before the load, then the answer of the keeper and both
// places after it. A code in the file wins over the stored one, unless it is blank or no string.
TEST(SecretsMove, ACodeInAnOlderSettingsFileMovesIntoTheStoreAndLeavesTheFile) {
  struct Case {
    const char* name;
    json settings;
    std::map<std::string, std::string> in_store_before;
    std::optional<std::string> invite_code;  // what the keeper then answers
    std::map<std::string, std::string> in_store_after;
    json file_after;
  };
  // Trimming covers more than ASCII blanks: the first code has a space and U+3000 before it and a
  // space and a line break after it, and comes out as old-code.
  const Case cases[] = {
      {"the code moves, trimmed; other settings stay",
       {{"inviteCode", " \u3000old-code \n"}, {"shortcut", "alt+KeyK"}},
       {},
       "old-code",
       {{"inviteCode", "old-code"}},
       {{"shortcut", "alt+KeyK"}}},
      {"the file's code is the newer word",
       {{"inviteCode", "typed-by-hand"}},
       {{"inviteCode", "stored-earlier"}},
       "typed-by-hand",
       {{"inviteCode", "typed-by-hand"}},
       json::object()},
      {"a blank code in the file only leaves it",
       {{"inviteCode", "   "}},
       {{"inviteCode", "stored-earlier"}},
       "stored-earlier",
       {{"inviteCode", "stored-earlier"}},
       json::object()},
      {"nothing in the file: the store's",
       json::object(),
       {{"inviteCode", "stored-earlier"}, {"apiKey", "sk-1"}},
       "stored-earlier",
       {{"inviteCode", "stored-earlier"}, {"apiKey", "sk-1"}},
       json::object()},
      {"a value that is no string is not a code and stays",
       {{"inviteCode", 1234}},
       {},
       std::nullopt,
       {},
       {{"inviteCode", 1234}}},
      {"the API key moves too",
       {{"apiKey", "sk-test"}, {"inviteCode", "c"}},
       {},
       "c",
       {{"inviteCode", "c"}, {"apiKey", "sk-test"}},
       json::object()},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Keeper k(c.settings);
    // Set before the start, since the load reads the store on its own schedule from then on.
    k.credentials->values = c.in_store_before;
    k.start_and_load();
    EXPECT_EQ(k.secrets->get(SecretName::InviteCode), c.invite_code);
    EXPECT_EQ(k.credentials->values, c.in_store_after);
    // Read with no wait after the load, so the code must already be gone from the file by the time
    // loaded() is true.
    EXPECT_EQ(k.on_disk(), c.file_after);
  }
}

// The same fake store serves two keepers in turn. The inner scope ends the first one before the
// store starts to accept writes, so only the second can have made the move.
TEST(SecretsMove, AStoreThatRefusesTheWriteLeavesTheCodeInTheFileAndInUse) {
  auto credentials = std::make_shared<FakeCredentials>();
  credentials->refuse_writes = true;
  {
    Keeper k({{"inviteCode", "keep-me"}}, credentials);
    k.start_and_load();
    EXPECT_EQ(k.secrets->get(SecretName::InviteCode), "keep-me");
    EXPECT_EQ(k.on_disk(), (json{{"inviteCode", "keep-me"}}));
    ASSERT_FALSE(k.log.empty());
    EXPECT_NE(k.log.back().find("could not move the invite code"), std::string::npos);
    // The log may name which secret failed to move, but no line may contain its value.
    for (const auto& line : k.log) EXPECT_EQ(line.find("keep-me"), std::string::npos) << line;
  }
  // The next start, with a store that takes it, moves it.
  credentials->refuse_writes = false;
  Keeper k({{"inviteCode", "keep-me"}}, credentials);
  k.start_and_load();
  EXPECT_EQ(credentials->value(SecretName::InviteCode), "keep-me");
  EXPECT_EQ(k.on_disk(), json::object());
}

// The file's code wins over the store's here too, and is trimmed only in the answer: the file
// keeps its blanks and the store its own code. The API key, absent from the file, comes from the
// store.
TEST(SecretsMove, AReaderThatMustNotMoveUsesTheFilesCodeAndLeavesEverything) {
  auto credentials = std::make_shared<FakeCredentials>();
  credentials->values = {{"inviteCode", "in-store"}, {"apiKey", "sk-store"}};
  Keeper k({{"inviteCode", " in-file "}}, credentials);
  k.start_and_load(/*move_from_settings=*/false);
  EXPECT_EQ(k.secrets->get(SecretName::InviteCode), "in-file");
  EXPECT_EQ(k.secrets->get(SecretName::ApiKey), "sk-store");
  EXPECT_EQ(k.on_disk(), (json{{"inviteCode", " in-file "}}));
  EXPECT_EQ(credentials->values.at("inviteCode"), "in-store");
}

// The code already in the file is trimmed when read but stays there as written, while a newly set
// one is trimmed before it is saved. Setting a blank value removes the key. The log still holds
// its single line after both writes.
TEST(SecretsFallback, WithoutAStoreTheSecretsStayInTheSettingsFileAndTheLogSaysSoOnce) {
  Keeper k({{"inviteCode", " file-code "}}, nullptr);
  k.start_and_load();
  EXPECT_EQ(k.secrets->get(SecretName::InviteCode), "file-code");
  ASSERT_EQ(k.log.size(), 1u);
  EXPECT_NE(k.log[0].find("no Secret Service"), std::string::npos) << k.log[0];
  EXPECT_NE(k.log[0].find("settings.json"), std::string::npos) << k.log[0];

  ASSERT_TRUE(k.set(SecretName::ApiKey, "  sk-new  "));
  EXPECT_EQ(k.secrets->get(SecretName::ApiKey), "sk-new");
  // Written at once, not after the quiet period.
  EXPECT_EQ(k.on_disk(), (json{{"inviteCode", " file-code "}, {"apiKey", "sk-new"}}));
  ASSERT_TRUE(k.set(SecretName::InviteCode, " "));
  EXPECT_EQ(k.secrets->get(SecretName::InviteCode), std::nullopt);
  EXPECT_EQ(k.on_disk(), (json{{"apiKey", "sk-new"}}));
  EXPECT_EQ(k.log.size(), 1u);
}

// A regular file stands where the parent folder would have to be, so each save fails while the
// settings in memory still work.
TEST(SecretsFallback, AWriteTheFileCannotTakeIsReportedAndDoesNotLandLater) {
  testing_support::TempFolder folder;
  write_file(folder / "blocker", "a file where the folder should be");
  // Never written: its folder cannot exist. The store starts empty.
  auto settings =
      *SettingsStore::open(folder / "blocker" / "settings.json", std::chrono::milliseconds(50));
  // Succeeds although nothing can reach the disk: this call changes the value in memory, and that
  // is the old code the failed write must bring back.
  ASSERT_TRUE(settings->set("inviteCode", "old"));
  OwnerQueue owner;
  auto secrets = Secrets::start(Secrets::Parts{
      .settings = settings,
      .open_store = fake_opener(nullptr),
      .post = [&](std::function<void()> task) { owner.post(std::move(task)); },
      .log = {},
  });
  ASSERT_TRUE(owner.run_posted());
  std::optional<std::expected<void, std::string>> outcome;
  secrets->set(SecretName::InviteCode, "new", [&](auto result) { outcome = result; });
  ASSERT_TRUE(owner.run_posted());
  ASSERT_TRUE(outcome);
  ASSERT_FALSE(*outcome);
  // A match of rfind at position 0 means the message starts with this text. The keeper's own
  // sentence comes first and the settings store's reason follows in parentheses.
  EXPECT_EQ(outcome->error().rfind("초대 코드를 저장하지 못했어요. (설정을 저장하지 못했어요", 0),
            0u)
      << outcome->error();
  EXPECT_EQ(secrets->get(SecretName::InviteCode), "old");
  // The settings in memory must be back at the old code as well, or a later save of another
  // setting would carry the refused one to disk.
  EXPECT_EQ(settings->get("inviteCode").value, "old");
}

// An empty value counts as blank, and the store then holds no entry at all rather than an empty
// one.
TEST(SecretsWrite, AWriteReachesTheStoreTrimmedAndABlankOneRemovesTheSecret) {
  Keeper k;
  k.start_and_load();
  ASSERT_TRUE(k.set(SecretName::InviteCode, "\u3000new-code\t"));
  EXPECT_EQ(k.credentials->value(SecretName::InviteCode), "new-code");
  EXPECT_EQ(k.secrets->get(SecretName::InviteCode), "new-code");
  ASSERT_TRUE(k.set(SecretName::InviteCode, ""));
  EXPECT_EQ(k.credentials->value(SecretName::InviteCode), std::nullopt);
  EXPECT_EQ(k.secrets->get(SecretName::InviteCode), std::nullopt);
  // Never into the settings file while a store keeps them.
  EXPECT_EQ(k.on_disk(), json::object());
}

// The refused move at the start leaves the old code in the file. The later write has to clear that
// copy as well as fill the store.
TEST(SecretsWrite, AWriteRemovesACodeAnEarlierMoveLeftInTheFile) {
  auto credentials = std::make_shared<FakeCredentials>();
  credentials->refuse_writes = true;
  Keeper k({{"inviteCode", "old"}}, credentials);
  k.start_and_load();
  credentials->refuse_writes = false;
  ASSERT_TRUE(k.set(SecretName::InviteCode, "new"));
  // Otherwise the old code would come back at the next start and win.
  EXPECT_EQ(k.on_disk(), json::object());
  EXPECT_EQ(credentials->value(SecretName::InviteCode), "new");
}

// A value that is too long or has a line break inside is turned down before the store is asked.
// The break sits in the middle because one at the end would simply be trimmed away.
TEST(SecretsWrite, RefusedWritesKeepTheOldSecretAndSayWhyInKorean) {
  struct Case {
    const char* name;
    std::string value;
    bool store_refuses;
    std::string message_start;
    bool store_asked;
  };
  const Case cases[] = {
      {"the store refuses", "fresh", true, "초대 코드를 저장하지 못했어요. (the store refused)",
       true},
      {"too long", std::string(kMaxSecretBytes + 1, 'x'), false, "초대 코드를 저장하지 못했어요.",
       false},
      {"a line break inside", "code\r\nX-Other: 1", false, "초대 코드를 저장하지 못했어요.", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto credentials = std::make_shared<FakeCredentials>();
    credentials->values = {{"inviteCode", "old"}};
    Keeper k(json::object(), credentials);
    k.start_and_load();
    // Refusal begins after the load, so only the write under test meets it.
    credentials->refuse_writes = c.store_refuses;
    // Counted after the load, so that only calls made for this write can raise the number.
    const auto calls_before = credentials->recorded().size();
    const auto outcome = k.set(SecretName::InviteCode, c.value);
    ASSERT_FALSE(outcome);
    EXPECT_EQ(outcome.error().rfind(c.message_start, 0), 0u) << outcome.error();
    // The error may be shown to the user, so it must not repeat the secret that was refused.
    EXPECT_EQ(outcome.error().find(c.value), std::string::npos);
    EXPECT_EQ(k.secrets->get(SecretName::InviteCode), "old");
    EXPECT_EQ(credentials->value(SecretName::InviteCode), "old");
    EXPECT_EQ(credentials->recorded().size() > calls_before, c.store_asked);
  }
}

// The expected order is load, then waiters as they were registered, then the write. The first
// waiter sees from-store, which proves that it ran after the load but before the write took
// effect.
TEST(SecretsLoad, NothingBlocksWhileTheStoreHoldsTheLoadAndWaitersRunInOrderAfterIt) {
  auto credentials = std::make_shared<FakeCredentials>();
  credentials->values = {{"inviteCode", "from-store"}};
  credentials->held = true;  // a keyring waiting for its password
  Keeper k(json::object(), credentials);
  k.start();  // returns although the store does not answer

  EXPECT_FALSE(k.secrets->loaded());
  EXPECT_EQ(k.secrets->get(SecretName::InviteCode), std::nullopt);
  std::vector<std::string> ran;
  k.secrets->when_loaded(
      [&] { ran.push_back("first: " + k.secrets->get(SecretName::InviteCode).value_or("-")); });
  k.secrets->when_loaded([&] { ran.push_back("second"); });
  // A write asked for meanwhile lands after the load, so the load cannot undo it.
  std::optional<std::expected<void, std::string>> written;
  k.secrets->set(SecretName::InviteCode, "typed-meanwhile",
                 [&](auto outcome) { written = outcome; });
  // With the store held, neither the load nor the write may have posted anything to the owner.
  EXPECT_TRUE(k.owner.empty());
  EXPECT_TRUE(ran.empty());

  credentials->release();
  // The end of the load and the answer to the write can be posted at different times, so the queue
  // is run again until the answer is there.
  ASSERT_TRUE(eventually([&] {
    k.owner.run_posted();
    return written.has_value();
  }));
  EXPECT_EQ(ran, (std::vector<std::string>{"first: from-store", "second"}));
  EXPECT_TRUE(*written);
  EXPECT_EQ(k.secrets->get(SecretName::InviteCode), "typed-meanwhile");
  EXPECT_EQ(credentials->value(SecretName::InviteCode), "typed-meanwhile");
  // Once loaded, when_loaded calls back within the call itself, without a trip through the owner
  // queue.
  bool now = false;
  k.secrets->when_loaded([&] { now = true; });
  EXPECT_TRUE(now);
}

// The keeper is destroyed while its load is still held, and only then is the store released. In
// the other order the load could finish first and post rightly.
TEST(SecretsLoad, NothingReachesTheOwnerOnceTheKeeperIsGone) {
  auto credentials = std::make_shared<FakeCredentials>();
  credentials->held = true;
  Keeper k(json::object(), credentials);
  k.start();
  bool ran = false;
  k.secrets->when_loaded([&] { ran = true; });
  k.secrets.reset();
  credentials->release();
  // The worker finishes its load and finds the gate closed.
  // Time for a wrong post to arrive, if one were made; nothing is waited for otherwise.
  std::this_thread::sleep_for(std::chrono::milliseconds(100));
  EXPECT_TRUE(k.owner.empty());
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace corvane::testing
