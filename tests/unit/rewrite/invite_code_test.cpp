// The invite code as the settings file holds it where no system store keeps it: usable only as
// a string that is not blank, sent without the white space around it.
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "core/settings_store.hpp"
#include "platform/secrets.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

// Writes one settings file per case, opens it as a store and compares what look_up_invite_code
// finds through Secrets with the expected code. White space goes from both ends only: the space
// inside "demo code" stays, and so does a leading U+200B.
TEST(InviteCodeLookup, TrimsUnicodeWhiteSpaceAndRefusesUnusableValues) {
  struct Case {
    const char* name;
    std::optional<nlohmann::json> stored;  // nothing = key absent
    std::optional<std::string> code;
  };
  const Case cases[] = {
      {"absent", std::nullopt, std::nullopt},
      {"not a string", nlohmann::json(12345), std::nullopt},
      {"null", nlohmann::json(nullptr), std::nullopt},
      {"empty", nlohmann::json(""), std::nullopt},
      {"only white space", nlohmann::json(" \t\n\u3000\u00A0\u2028"), std::nullopt},
      {"plain", nlohmann::json("demo-code"), "demo-code"},
      {"white space around", nlohmann::json("\u3000 demo code\t\u00A0\r\n"), "demo code"},
      {"zero-width space is not white space", nlohmann::json("\u200Bcode"), "\u200Bcode"},
  };
  // The address of a local array is part of the name, which makes it unlikely that two runs side
  // by side share a folder.
  const fs::path folder =
      fs::temp_directory_path() /
      ("corvane-invite-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + "-" +
       std::to_string(reinterpret_cast<std::uintptr_t>(&cases)));
  fs::create_directories(folder);
  int index = 0;
  for (const auto& c : cases) {
    const fs::path file = folder / ("settings-" + std::to_string(index++) + ".json");
    nlohmann::json content = nlohmann::json::object();
    // An absent key leaves the file as {}, a different input from a key that holds null; both must
    // give no code.
    if (c.stored) content["inviteCode"] = *c.stored;
    std::ofstream(file) << content.dump();
    auto store = SettingsStore::open(file, std::chrono::milliseconds(100));
    ASSERT_TRUE(store) << store.error();
    // Only the settings part is filled in, so the file is the one source of a code here.
    const auto secrets =
        Secrets::start(Secrets::Parts{.settings = *store, .open_store = {}, .post = {}, .log = {}});
    EXPECT_EQ(look_up_invite_code(secrets.get()), c.code) << c.name;
  }
  // A null Secrets is a valid argument and means no code.
  EXPECT_EQ(look_up_invite_code(nullptr), std::nullopt);
  std::error_code ignored;
  fs::remove_all(folder, ignored);
}

}  // namespace
}  // namespace corvane
