// The API key as the environment and the settings file give it, the route a call takes, and the
// administrator's policy file.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rewrite/rewrite.hpp"
#include "stored_settings.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using testing::StoredSettings;

// Puts CORVANE_API_KEY into a known state for one scope. Null removes the variable, while "" sets
// it to nothing, and the lookup tells these apart. The destructor removes the variable and does
// not restore an earlier value, so objects must not overlap: the end of an inner one would also
// clear the outer one's value.
class ApiKeyVariable {
 public:
  explicit ApiKeyVariable(const char* value) {
    if (value) {
      setenv("CORVANE_API_KEY", value, 1);
    } else {
      unsetenv("CORVANE_API_KEY");
    }
  }
  ~ApiKeyVariable() { unsetenv("CORVANE_API_KEY"); }
};

TEST(Connection, TheRouteTakesTheSecretOfItsKind) {
  // Without this, a key in the developer's own environment would win over the stored one.
  ApiKeyVariable unset(nullptr);
  StoredSettings settings(json{
      {"inviteCode", " code "},
      {"apiKey", " sk-stored "},
      {"connection", {{"kind", "openai"}, {"baseUrl", "http://127.0.0.1:1/v1"}, {"model", "m"}}}});
  const RewriteRoute direct = route_from_settings(settings.get(), settings.secrets(), {});
  EXPECT_EQ(direct.connection.kind, ConnectionKind::OpenAi);
  EXPECT_EQ(direct.secret, "sk-stored");
  // The settings are the same as above and still ask for openai; the policy alone turns the route
  // to the service, and the secret changes with it from the API key to the trimmed invite code.
  const RewriteRoute forbidden =
      route_from_settings(settings.get(), settings.secrets(), {.allow_direct = false});
  EXPECT_EQ(forbidden.connection.kind, ConnectionKind::Service);
  EXPECT_EQ(forbidden.secret, "code");
}

TEST(ApiKey, TheVariableWinsWhenSetEvenToNothing) {
  StoredSettings stored(json{{"apiKey", "  sk-stored\n"}});
  StoredSettings blank(json{{"apiKey", " \t"}});
  // A number where a string belongs counts as no key.
  StoredSettings wrong_type(json{{"apiKey", 12}});
  {
    ApiKeyVariable unset(nullptr);
    EXPECT_EQ(look_up_api_key(stored.secrets()), "sk-stored");
    EXPECT_EQ(look_up_api_key(blank.secrets()), std::nullopt);
    EXPECT_EQ(look_up_api_key(wrong_type.secrets()), std::nullopt);
    EXPECT_EQ(look_up_api_key(nullptr), std::nullopt);
  }
  {
    ApiKeyVariable set(" sk-env ");
    EXPECT_EQ(look_up_api_key(stored.secrets()), "sk-env");
    EXPECT_EQ(look_up_api_key(nullptr), "sk-env");
  }
  {
    // A variable set to nothing does not fall back to the stored key, so an empty value switches
    // the key off.
    ApiKeyVariable empty("");
    EXPECT_EQ(look_up_api_key(stored.secrets()), std::nullopt);
  }
}

}  // namespace
}  // namespace corvane

namespace corvane {
namespace {

// The Linux policy file, named through CORVANE_POLICY_FILE as the tests of the real program do.
TEST(PolicyFile, NoFileAllowsAndAFileThatSaysSoOrCannotBeReadForbids) {
  const std::filesystem::path folder =
      std::filesystem::temp_directory_path() /
      ("corvane-policy-" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
  std::filesystem::create_directories(folder);
  // Sets the variable just for the one read and removes it before returning, so that no later test
  // sees this policy path.
  auto policy_at = [](const std::filesystem::path& file) {
    setenv("CORVANE_POLICY_FILE", file.c_str(), 1);
    const bool allowed = read_system_connection_policy().allow_direct;
    unsetenv("CORVANE_POLICY_FILE");
    return allowed;
  };
  EXPECT_TRUE(policy_at(folder / "absent.json"));
  // The unnamed stream is destroyed at the end of the statement, which flushes and closes the file
  // before the policy is read on the next line.
  std::ofstream(folder / "forbid.json") << R"({"allowDirectConnection": false})";
  EXPECT_FALSE(policy_at(folder / "forbid.json"));
  std::ofstream(folder / "allow.json") << R"({"allowDirectConnection": true})";
  EXPECT_TRUE(policy_at(folder / "allow.json"));
  // The file is 102,402 bytes of well-formed JSON, as leading spaces are allowed, so a syntax
  // error cannot be what forbids here.
  std::ofstream(folder / "huge.json") << std::string(100 * 1024, ' ') << "{}";
  EXPECT_FALSE(policy_at(folder / "huge.json"));
  EXPECT_FALSE(policy_at(folder)) << "a folder where the file should be";
  // With an error code passed in, a failed removal does not throw and so cannot fail the test.
  std::error_code ignored;
  std::filesystem::remove_all(folder, ignored);
}

}  // namespace
}  // namespace corvane
