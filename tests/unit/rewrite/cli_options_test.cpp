/*
 * Pins the command line's contract: which argument lists parse, what the optional flags default
 * to, and which lists are refused.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "cli/options.hpp"

namespace corvane::cli {
namespace {

TEST(CliOptions, ParsesTheFlagsAndRefusesEverythingElse) {
  using Args = std::vector<std::string>;
  const auto full =
      parse_options(Args{"--note", "짧게", "--preset", "peer", "--regenerate", "--json-lines"});
  ASSERT_TRUE(full);
  EXPECT_EQ(full->preset, "peer");
  EXPECT_EQ(full->note, std::optional<std::string>("짧게"));
  EXPECT_TRUE(full->regenerate);
  EXPECT_TRUE(full->json_lines);

  const auto plain = parse_options(Args{"--preset", "report"});
  ASSERT_TRUE(plain);
  EXPECT_EQ(plain->note, std::nullopt);
  EXPECT_FALSE(plain->regenerate);
  EXPECT_FALSE(plain->json_lines);

  // An empty note counts as given, so it must come back as an empty string and not as nullopt.
  const auto empty_note = parse_options(Args{"--preset", "report", "--note", ""});
  ASSERT_TRUE(empty_note);
  EXPECT_EQ(empty_note->note, std::optional<std::string>(""));

  // The refused lists are: no preset at all, a flag without its value (twice), a note without a
  // preset, a stray word and an unknown flag.
  for (const Args& wrong :
       {Args{}, Args{"--preset"}, Args{"--note", "x"}, Args{"--preset", "p", "--note"},
        Args{"--preset", "p", "extra"}, Args{"--preset", "p", "--verbose"}}) {
    EXPECT_FALSE(parse_options(wrong)) << wrong.size();
  }
}

}  // namespace
}  // namespace corvane::cli
