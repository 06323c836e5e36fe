#include "platform/linux/pages/asset_scheme.hpp"

#include <gtest/gtest.h>

namespace corvane::linux_pages {
namespace {

// The bare root stands for index.html, and query and fragment are cut off, so app.js?v=2#top names
// app.js.
TEST(AssetScheme, UrisOfOurOriginNameTheirAsset) {
  const struct {
    const char* uri;
    const char* path;
  } cases[] = {
      {"corvane://app/index.html", "index.html"},
      {"corvane://app/", "index.html"},
      {"corvane://app/app.js?v=2#top", "app.js"},
      {"corvane://app/screens/popup.js", "screens/popup.js"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(asset_path_of_uri(c.uri), std::optional<std::string>(c.path)) << c.uri;
  }
}

// Odd paths are refused rather than tidied up, including encoded dots, empty segments and a
// trailing slash.
TEST(AssetScheme, NothingOutsideOurOriginOrClimbingOutOfIt) {
  for (const char* uri :
       {"https://app/index.html", "corvane://other/index.html", "corvane://app.evil/x.js",
        "corvane://app/../secret", "corvane://app/a/../../b", "corvane://app/%2e%2e/x",
        "corvane://app/a//b", "corvane://app/dir/", "corvane://app/a\\b", "corvane:/app/x",
        "file:///etc/passwd", ""}) {
    EXPECT_FALSE(asset_path_of_uri(uri).has_value()) << uri;
  }
}

// A plain prefix test would not do: application also starts with app.
TEST(AssetScheme, OnlyOurOriginIsOurs) {
  EXPECT_TRUE(is_app_uri("corvane://app/index.html"));
  EXPECT_TRUE(is_app_uri("corvane://app"));
  EXPECT_FALSE(is_app_uri("corvane://application/index.html"));
  EXPECT_FALSE(is_app_uri("corvane://app.example.com/"));
  EXPECT_FALSE(is_app_uri("https://example.com/corvane://app/"));
  EXPECT_FALSE(is_app_uri("about:blank"));
  EXPECT_FALSE(is_app_uri("data:text/html,hi"));
}

}  // namespace
}  // namespace corvane::linux_pages
