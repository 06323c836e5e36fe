// The API key as the environment and the settings file give it, and the route a call takes.
#include <cstdlib>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "rewrite/rewrite.hpp"
#include "stored_settings.hpp"

namespace corvane {
namespace {

using nlohmann::json;
using testing::StoredSettings;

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
  ApiKeyVariable unset(nullptr);
  StoredSettings settings(json{
      {"inviteCode", " code "},
      {"apiKey", " sk-stored "},
      {"connection", {{"kind", "openai"}, {"baseUrl", "http://127.0.0.1:1/v1"}, {"model", "m"}}}});
  const RewriteRoute direct = route_from_settings(settings.get(), {});
  EXPECT_EQ(direct.connection.kind, ConnectionKind::OpenAi);
  EXPECT_EQ(direct.secret, "sk-stored");
  const RewriteRoute forbidden = route_from_settings(settings.get(), {.allow_direct = false});
  EXPECT_EQ(forbidden.connection.kind, ConnectionKind::Service);
  EXPECT_EQ(forbidden.secret, "code");
}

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
    ApiKeyVariable empty("");
    EXPECT_EQ(look_up_api_key(stored.get()), std::nullopt);
  }
}

}  // namespace
}  // namespace corvane
