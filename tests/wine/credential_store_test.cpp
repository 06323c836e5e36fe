// The secrets in the real Credential Manager (Wine implements CredWriteW / CredReadW): one
// generic credential per secret, kept for this machine only, and a code an older version left
// in the roaming settings.json moved there at start.
#include "platform/windows/credential_store.hpp"

#include <windows.h>
#include <wincred.h>

#include <filesystem>
#include <fstream>
#include <future>
#include <sstream>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/settings_store.hpp"
#include "temp_folder.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using testing_support::read_file;

// Tests the stored secrets from two sides: through the store's own calls, and through a direct
// CredReadW that bypasses the store. The fixture opens the store and erases both secrets before
// and after each test, because the credentials belong to the user's account and would otherwise
// leak from one test to the next. The second test opens a store of its own through Secrets, yet
// reaches the same credentials, so the fixture's erasing covers it too.
struct Credential {
  DWORD persist = 0;
  std::wstring user;
  std::string blob;
};

// The credential as any other program of this user sees it, or nothing.
std::optional<Credential> credential_of(SecretName name) {
  // CredReadW allocates this block; it must go back through CredFree once the fields are copied
  // out.
  CREDENTIALW* raw = nullptr;
  // Every failure ends here, not just a missing credential, so an empty result alone does not tell
  // why.
  if (!CredReadW(win::credential_target(name).c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
    return std::nullopt;
  }
  // The blob is counted, not terminated, so its length must be passed; a null user name would be
  // undefined behaviour in std::wstring.
  Credential found{
      raw->Persist, raw->UserName != nullptr ? raw->UserName : L"",
      std::string(reinterpret_cast<const char*>(raw->CredentialBlob), raw->CredentialBlobSize)};
  CredFree(raw);
  return found;
}

class CredentialManager : public ::testing::Test {
 protected:
  void SetUp() override {
    auto opened = open_system_credential_store();
    ASSERT_TRUE(opened) << opened.error();
    store_ = std::move(*opened);
    for (SecretName name : {SecretName::InviteCode, SecretName::ApiKey}) {
      ASSERT_TRUE(store_->erase(name));
    }
    // The process id keeps the folders of concurrent runs apart; the credentials themselves have
    // fixed names and are shared.
    folder_ = fs::temp_directory_path() /
              ("corvane-credentials-" + std::to_string(GetCurrentProcessId()));
    fs::create_directories(folder_);
  }
  void TearDown() override {
    // TearDown runs even when SetUp stopped at a failed assertion, and then there may be no store.
    if (store_) {
      for (SecretName name : {SecretName::InviteCode, SecretName::ApiKey})
        (void)store_->erase(name);
    }
    std::error_code ignored;
    fs::remove_all(folder_, ignored);
  }

  std::unique_ptr<CredentialStore> store_;
  fs::path folder_;
};

TEST_F(CredentialManager, KeepsEachSecretForThisMachineOnlyUnderItsOwnName) {
  EXPECT_EQ(win::credential_target(SecretName::InviteCode), L"com.corvane.desktop/inviteCode");
  // The dereference unwraps the call's success; the nullopt inside it means that no secret is
  // stored.
  EXPECT_EQ(*store_->read(SecretName::InviteCode), std::nullopt);
  ASSERT_TRUE(store_->write(SecretName::InviteCode, "초대코드-가나다"));
  ASSERT_TRUE(store_->write(SecretName::ApiKey, "sk-wine"));
  EXPECT_EQ(*store_->read(SecretName::InviteCode), "초대코드-가나다");
  EXPECT_EQ(*store_->read(SecretName::ApiKey), "sk-wine");

  const auto seen = credential_of(SecretName::InviteCode);
  ASSERT_TRUE(seen);
  // Local machine: a roaming profile does not carry it to other machines.
  EXPECT_EQ(seen->persist, static_cast<DWORD>(CRED_PERSIST_LOCAL_MACHINE));
  EXPECT_EQ(seen->blob, "초대코드-가나다");
  EXPECT_EQ(seen->user, L"com.corvane.desktop");

  ASSERT_TRUE(store_->write(SecretName::InviteCode, "second"));
  EXPECT_EQ(*store_->read(SecretName::InviteCode), "second");
  ASSERT_TRUE(store_->erase(SecretName::InviteCode));
  EXPECT_EQ(*store_->read(SecretName::InviteCode), std::nullopt);
  EXPECT_FALSE(credential_of(SecretName::InviteCode));
  EXPECT_TRUE(store_->erase(SecretName::InviteCode)) << "nothing to remove is no failure";
  EXPECT_EQ(*store_->read(SecretName::ApiKey), "sk-wine");
}

TEST_F(CredentialManager, ACodeInTheRoamingSettingsFileMovesInAndNewOnesNeverReachTheFile) {
  const fs::path file = folder_ / "settings.json";
  // The temporary stream closes at the end of this statement, so the file is complete before the
  // settings open it.
  std::ofstream(file, std::ios::binary) << R"({"inviteCode":" legacy-code ","slots":[]})";
  auto settings = *SettingsStore::open(file, std::chrono::milliseconds(50));
  auto secrets = Secrets::start(Secrets::Parts{
      .settings = settings,
      .open_store = open_system_credential_store,
      .post = {},
      .log = {},
      .move_from_settings = true,
  });
  secrets->wait_until_loaded();
  EXPECT_EQ(secrets->get(SecretName::InviteCode), "legacy-code");
  ASSERT_TRUE(credential_of(SecretName::InviteCode));
  EXPECT_EQ(credential_of(SecretName::InviteCode)->blob, "legacy-code");
  // Comparing the whole document shows that the inviteCode key is gone and the slots survived.
  EXPECT_EQ(json::parse(read_file(file)), (json{{"slots", json::array()}}));

  std::promise<std::expected<void, std::string>> done;
  // The callback holds a reference to the promise, so the test must wait for the outcome before
  // leaving.
  secrets->set(SecretName::ApiKey, "sk-typed", [&](auto outcome) { done.set_value(outcome); });
  ASSERT_TRUE(done.get_future().get());
  EXPECT_EQ(credential_of(SecretName::ApiKey)->blob, "sk-typed");
  EXPECT_EQ(read_file(file).find("sk-typed"), std::string::npos);
}

}  // namespace
}  // namespace corvane
