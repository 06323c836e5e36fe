// The setup hook's branches and the second-launch handler.
#include <gtest/gtest.h>

#include "harness.hpp"

namespace corvane::testing {
namespace {

using nlohmann::json;
using Calls = std::vector<std::string>;

// One start of the program. Settings without a value mean that there is no file, while an empty
// object is a file without a code; both must lead to the settings window.
struct SetupCase {
  std::string name;
  std::optional<json> settings;
  bool settings_shown;
};

class SetupHook : public ::testing::TestWithParam<SetupCase> {};

// The log is compared whole, so the tray has to come first and a usable code must cause no window
// work. The shortcut is registered in either case.
TEST_P(SetupHook, BuildsTheTrayRegistersTheShortcutAndAsksForAMissingCode) {
  const SetupCase& c = GetParam();
  Harness h(c.settings);
  EXPECT_TRUE(h.app->setup_hook());
  Calls expected = {"build tray"};
  if (c.settings_shown) {
    expected.push_back("show settings");
    expected.push_back("focus settings");
  }
  EXPECT_EQ(h.shell.log, expected);
  EXPECT_EQ(h.shortcuts.registered, Calls{"shift+control+Space"});
}

INSTANTIATE_TEST_SUITE_P(
    Table, SetupHook,
    ::testing::Values(SetupCase{"first_start_without_a_file", std::nullopt, true},
                      SetupCase{"code_absent", json::object(), true},
                      SetupCase{"code_empty", json{{"inviteCode", ""}}, true},
                      SetupCase{"code_only_spaces", json{{"inviteCode", "  \u3000\t"}}, true},
                      SetupCase{"code_not_a_string", json{{"inviteCode", 1234}}, true},
                      SetupCase{"usable_code_starts_silently", json{{"inviteCode", " abc "}},
                                false}),
    [](const auto& info) { return info.param.name; });

TEST(SetupHook, ABrokenSettingsFileIsTreatedAsNoCodeAndKeptAside) {
  // Raw bytes instead of a JSON value, because the closing brace is missing and the text cannot be
  // parsed.
  Harness h(SettingsFileBytes{"{\"inviteCode\": \"abc\""});  // truncated
  EXPECT_TRUE(h.app->setup_hook());
  EXPECT_EQ(h.shell.log, (Calls{"build tray", "show settings", "focus settings"}));
  h.app.reset();
  // The user's bytes are not lost: whatever the store did, no file was overwritten in place
  // with something shorter than what the user had.
  bool original_kept = false;
  // Looks through the whole folder because the bytes may be kept under another name.
  for (const auto& entry : std::filesystem::directory_iterator(h.folder.path())) {
    std::ifstream in(entry.path());
    std::string content((std::istreambuf_iterator<char>(in)), {});
    if (content == "{\"inviteCode\": \"abc\"") original_kept = true;
  }
  EXPECT_TRUE(original_kept);
}

// The tray's error text becomes the hook's error, and the steps after it do not run: no service
// call and no window work.
TEST(SetupHook, ATrayFailureEndsItBeforeTheShortcutAndTheSettings) {
  Harness h;
  h.shell.tray_failure = "no notification area";
  const auto outcome = h.app->setup_hook();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "no notification area");
  EXPECT_TRUE(h.shortcuts.calls.empty());
  EXPECT_EQ(h.shell.log, Calls{"build tray"});
}

// Unlike a refused shortcut, this failure is returned: without a code the user needs this window
// to go on.
TEST(SetupHook, FailsWhenTheSettingsWindowCannotBeShownOnAFirstStart) {
  Harness h;
  h.shell.failures["focus settings"] = "cannot focus";
  const auto outcome = h.app->setup_hook();
  ASSERT_FALSE(outcome);
  EXPECT_EQ(outcome.error(), "cannot focus");
}

TEST(SetupHook, GoesOnWhenTheShortcutIsHeldElsewhere) {
  Harness h;
  h.shortcuts.held_elsewhere = {"shift+control+Space"};
  EXPECT_TRUE(h.app->setup_hook());
  EXPECT_EQ(h.error_lines.size(), 1u);
  EXPECT_EQ(h.shell.log, (Calls{"build tray", "show settings", "focus settings"}));
}

// A failed show ends the attempt before the focus, so the log holds that one entry, and the caller
// sees no error.
TEST(SecondLaunch, ShowsAndFocusesSettingsAndDropsErrors) {
  Harness h;
  h.app->second_launch();
  EXPECT_EQ(h.shell.window_log(), (Calls{"show settings", "focus settings"}));
  Harness g;
  g.shell.failures["show settings"] = "x";
  g.app->second_launch();
  EXPECT_EQ(g.shell.window_log(), Calls{"show settings (failed)"});
}

}  // namespace
}  // namespace corvane::testing
