// Which embedded asset a request names, for any origin a web view serves from, and what its
// answer says about itself.
#include "core/page_assets.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

TEST(PageAssets, APathIsReadOnlyUnderTheOriginItself) {
  const std::string_view origin = "https://corvane.invalid";
  struct Case {
    const char* uri;
    std::optional<std::string> path;
  };
  const Case cases[] = {
      {"https://corvane.invalid/", "index.html"},
      {"https://corvane.invalid/app.js?v=2#top", "app.js"},
      {"https://corvane.invalid/fonts/a.woff2", "fonts/a.woff2"},
      {"https://corvane.invalid", std::nullopt},                 // no path at all
      {"https://corvane.invalid.example/app.js", std::nullopt},  // another host sharing the prefix
      {"https://corvane.invalidapp.js", std::nullopt},
      {"https://other.invalid/app.js", std::nullopt},
      {"https://corvane.invalid/../secret", std::nullopt},
      {"https://corvane.invalid/fonts/", std::nullopt},
  };
  for (const Case& c : cases) EXPECT_EQ(page_asset_path(c.uri, origin), c.path) << c.uri;
}

TEST(PageAssets, EveryAnswerNamesItsTypeAndIsNeitherCachedNorSniffed) {
  const auto headers = page_asset_headers("text/css");
  ASSERT_EQ(headers.size(), 3u);
  EXPECT_EQ(headers[0], (std::pair<std::string, std::string>{"Content-Type", "text/css"}));
  EXPECT_EQ(headers[1], (std::pair<std::string, std::string>{"Cache-Control", "no-store"}));
  EXPECT_EQ(headers[2], (std::pair<std::string, std::string>{"X-Content-Type-Options", "nosniff"}));
}

}  // namespace
}  // namespace corvane
