// The secrets against a real GNOME Keyring on a private session bus, and on a bus without any
// Secret Service. scripts/suites/47-secrets starts both buses and says which one a run has
// (CORVANE_TEST_SECRET_SERVICE=running | absent); without it every test skips, so a developer's
// own keyring is never touched.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "child_process.hpp"
#include "core/settings_store.hpp"
#include "platform/secrets.hpp"
#include "temp_folder.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using testing_support::read_file;
using testing_support::write_file;

// getenv gives null for an unset variable, and a std::string must not be built from null, hence
// the check. The value is compared with "running" and "absent", one for each fixture, so at most
// one fixture runs in a process.
std::string bus_kind() {
  const char* kind = std::getenv("CORVANE_TEST_SECRET_SERVICE");
  return kind != nullptr ? kind : "";
}

// What secret-tool, another client of the same keyring, finds under the program's schema.
std::string looked_up_from_outside(std::string_view name) {
  // The name goes between single quotes in the shell command, so it must not contain one itself.
  // Error output is dropped, so only the stored value reaches the comparison.
  const std::string command = "secret-tool lookup xdg:schema com.corvane.desktop name '" +
                              std::string(name) + "' 2>/dev/null";
  std::string out;
  // An empty result means either no such item or a tool that could not run. The tests therefore
  // find a stored value this way before they take an empty answer as proof of removal.
  if (FILE* pipe = popen(command.c_str(), "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  return out;
}

// Whether the bus has an owner for the Secret Service's name, asked with dbus-send.
std::string secret_service_owned() {
  // NameHasOwner only asks the bus about the name. A call to the name itself could start an
  // activatable service and change the answer.
  std::string out;
  if (FILE* pipe = popen("dbus-send --session --print-reply=literal --dest=org.freedesktop.DBus "
                         "/org/freedesktop/DBus org.freedesktop.DBus.NameHasOwner "
                         "string:org.freedesktop.secrets",
                         "r")) {
    char buffer[256];
    while (std::fgets(buffer, sizeof buffer, pipe) != nullptr) out += buffer;
    pclose(pipe);
  }
  // Trims the padding around the reply: "   boolean false\n" has first = 3 and last = 15, so 13
  // characters remain, "boolean false". A blank reply has no first character, and substr would
  // throw on npos, so it is returned as it is.
  const auto first = out.find_first_not_of(" \n");
  const auto last = out.find_last_not_of(" \n");
  return first == std::string::npos ? out : out.substr(first, last - first + 1);
}

// Starts the secrets on the real system store and returns once they are loaded, so a caller can
// use get at once. The log lambda keeps the raw pointer, so the vector must outlive the returned
// object; the tests declare it first.
std::unique_ptr<Secrets> load(std::shared_ptr<SettingsStore> settings, bool move,
                              std::vector<std::string>* log = nullptr) {
  auto secrets = Secrets::start(Secrets::Parts{
      .settings = std::move(settings),
      .open_store = open_system_credential_store,
      .post = {},
      .log =
          [log](std::string_view line) {
            if (log) log->emplace_back(line);
          },
      .move_from_settings = move,
  });
  secrets->wait_until_loaded();
  return secrets;
}

// Turns the callback of set into a blocking call. The lambda refers to the local promise, which
// stays alive because get waits for the outcome. The callback must come exactly once: a second
// set_value would throw, and without a first the wait would not end.
std::expected<void, std::string> set_and_wait(Secrets& secrets, SecretName name,
                                              std::string value) {
  std::promise<std::expected<void, std::string>> done;
  secrets.set(name, std::move(value), [&](auto outcome) { done.set_value(outcome); });
  return done.get_future().get();
}

class SecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    // The skip returns before the store is opened, so nothing is erased from a keyring the suite
    // did not start.
    if (bus_kind() != "running") GTEST_SKIP() << "needs a private keyring (47-secrets)";
    auto opened = open_system_credential_store();
    ASSERT_TRUE(opened) << opened.error();
    store_ = std::move(*opened);
    // Each test starts with both names empty, whatever the test before it left, since there is no
    // TearDown to clear them.
    for (SecretName name : {SecretName::InviteCode, SecretName::ApiKey}) {
      ASSERT_TRUE(store_->erase(name));
    }
  }
  std::unique_ptr<CredentialStore> store_;
};

TEST_F(SecretService, KeepsEachSecretUnderTheProgramsSchemaAndName) {
  EXPECT_EQ(store_->name(), "Secret Service");
  // The star unwraps the outer result of the read; the nullopt inside means that the read worked
  // and found no item.
  EXPECT_EQ(*store_->read(SecretName::InviteCode), std::nullopt);
  ASSERT_TRUE(store_->write(SecretName::InviteCode, "초대-코드-1"));
  ASSERT_TRUE(store_->write(SecretName::ApiKey, "sk-live-2"));
  EXPECT_EQ(*store_->read(SecretName::InviteCode), "초대-코드-1");
  EXPECT_EQ(*store_->read(SecretName::ApiKey), "sk-live-2");
  EXPECT_EQ(looked_up_from_outside("inviteCode"), "초대-코드-1");
  // A second write replaces the item rather than adding one beside it.
  ASSERT_TRUE(store_->write(SecretName::InviteCode, "초대-코드-3"));
  EXPECT_EQ(looked_up_from_outside("inviteCode"), "초대-코드-3");
  ASSERT_TRUE(store_->erase(SecretName::InviteCode));
  EXPECT_EQ(*store_->read(SecretName::InviteCode), std::nullopt);
  EXPECT_EQ(looked_up_from_outside("inviteCode"), "");
  EXPECT_TRUE(store_->erase(SecretName::InviteCode)) << "nothing to remove is no failure";
  EXPECT_EQ(*store_->read(SecretName::ApiKey), "sk-live-2");
}

TEST_F(SecretService, ACodeInAnOlderSettingsFileMovesIntoTheKeyringAndLeavesTheFile) {
  testing_support::TempFolder folder;
  // The spaces around the code are deliberate: the value loaded below is expected without them.
  write_file(folder / "settings.json", R"({"inviteCode":" legacy-code ","shortcut":"alt+KeyK"})");
  auto settings = *SettingsStore::open(folder / "settings.json", std::chrono::milliseconds(50));
  std::vector<std::string> log;
  {
    // The inner scope destroys this first instance before a second one is started on the same
    // settings.
    auto secrets = load(settings, /*move=*/true, &log);
    EXPECT_EQ(secrets->get(SecretName::InviteCode), "legacy-code");
  }
  EXPECT_EQ(looked_up_from_outside("inviteCode"), "legacy-code");
  // Comparing parsed JSON ignores layout, and it shows that the move removes only the code and
  // keeps the unrelated shortcut.
  EXPECT_EQ(json::parse(read_file(folder / "settings.json")), (json{{"shortcut", "alt+KeyK"}}));
  EXPECT_EQ(log.front(), "secrets: kept in the Secret Service");
  for (const auto& line : log) EXPECT_EQ(line.find("legacy-code"), std::string::npos) << line;

  // The next start finds it in the keyring alone; a new code replaces it there.
  auto again = load(settings, /*move=*/true);
  EXPECT_EQ(again->get(SecretName::InviteCode), "legacy-code");
  ASSERT_TRUE(set_and_wait(*again, SecretName::InviteCode, "typed-code"));
  EXPECT_EQ(looked_up_from_outside("inviteCode"), "typed-code");
  EXPECT_EQ(read_file(folder / "settings.json").find("typed-code"), std::string::npos);
}

// corvane-rewrite finds the code in the keyring, with nothing in its settings file.
TEST_F(SecretService, TheCommandLineClientUsesTheCodeInTheKeyring) {
  ASSERT_TRUE(store_->write(SecretName::InviteCode, "keyring-code"));
  testing_support::TempFolder folder;
  fs::create_directories(folder / "config" / "com.corvane.desktop");
  write_file(folder / "config" / "com.corvane.desktop" / "settings.json", "{}");
  // Port 0 lets the system pick a free port, so the test must read the real one from the stub's
  // first line. The stub is given the same code that was written to the keyring.
  testing::ChildProcess stub({REWRITE_STUB, "--port", "0", "--code", "keyring-code"});
  ASSERT_TRUE(stub.started());
  const std::string first = stub.read_line();
  // rfind with position 0 can match only at the start, so this is a prefix test.
  ASSERT_EQ(first.rfind("listening 127.0.0.1:", 0), 0u) << first;
  const std::string url = "http://" + first.substr(std::string("listening ").size());
  write_file(folder / "in.txt", "이거 오늘까지 보내줘");
  // XDG_CONFIG_HOME points the client at the temporary folder. Its error output joins the reply in
  // out.txt, so a failure message shows in the assertion, and any stray output breaks the exact
  // comparison.
  const std::string command = "XDG_CONFIG_HOME='" + (folder / "config").string() +
                              "' CORVANE_SERVER_URL='" + url + "' " + CORVANE_REWRITE +
                              " --preset request <'" + (folder / "in.txt").string() + "' >'" +
                              (folder / "out.txt").string() + "' 2>&1";
  const int status = std::system(command.c_str());
  EXPECT_EQ(status, 0) << read_file(folder / "out.txt");
  EXPECT_EQ(read_file(folder / "out.txt"), "이 자료를 오늘까지 보내 주시겠어요?");
}

class NoSecretService : public ::testing::Test {
 protected:
  void SetUp() override {
    if (bus_kind() != "absent") GTEST_SKIP() << "needs a bus without a Secret Service (47-secrets)";
  }
};

TEST_F(NoSecretService, TheSettingsFileKeepsTheSecretsAndTheLogSaysWhyOnce) {
  const auto opened = open_system_credential_store();
  ASSERT_FALSE(opened);
  EXPECT_NE(opened.error().find("Secret Service"), std::string::npos) << opened.error();

  testing_support::TempFolder folder;
  write_file(folder / "settings.json", R"({"inviteCode":"file-code"})");
  auto settings = *SettingsStore::open(folder / "settings.json", std::chrono::milliseconds(50));
  std::vector<std::string> log;
  auto secrets = load(settings, /*move=*/true, &log);
  // Moving was asked for, but with no store to move to, the code stays readable from the file.
  EXPECT_EQ(secrets->get(SecretName::InviteCode), "file-code");
  ASSERT_TRUE(set_and_wait(*secrets, SecretName::ApiKey, "sk-fallback"));
  EXPECT_EQ(json::parse(read_file(folder / "settings.json")),
            (json{{"inviteCode", "file-code"}, {"apiKey", "sk-fallback"}}));
  // The mask keeps the nine permission bits, which must be exactly owner read and write (0600),
  // since the file now holds secrets.
  EXPECT_EQ((fs::status(folder / "settings.json").permissions() & fs::perms::all),
            fs::perms::owner_read | fs::perms::owner_write);
  // Both the load and the later set have run by now, so a second notice from either would show
  // here.
  ASSERT_EQ(log.size(), 1u);
  EXPECT_NE(log[0].find("kept in settings.json"), std::string::npos) << log[0];
  // Nothing was started to answer for a Secret Service, though one is activatable here.
  if (std::getenv("CORVANE_TEST_NO_BUS") == nullptr) {
    EXPECT_EQ(secret_service_owned(), "boolean false");
  }
}

}  // namespace
}  // namespace corvane
