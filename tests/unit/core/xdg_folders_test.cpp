/*
 * Checks where the app puts its data and log folders when the environment varies. The table cases
 * share one body, which fixes HOME, sets the two XDG variables from the case and compares complete
 * paths. A separate test takes HOME away; the result then depends on the account running it, so
 * only the shape of the path is checked.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>

#include "platform/app_folders.hpp"

#include "scoped_environment.hpp"

namespace corvane {
namespace {

using testing_support::ScopedEnvironment;

// An empty optional stands for a variable that is not set, "" for one set to nothing; the table
// holds both because they must lead to the same folders.
struct FolderCase {
  std::string name;
  std::optional<std::string> config_home;
  std::optional<std::string> state_home;
  std::string data_folder;
  std::string log_folder;
};
// Names the case in test output instead of dumping its bytes.
void PrintTo(const FolderCase& c, std::ostream* out) { *out << c.name; }

class XdgFolders : public testing::TestWithParam<FolderCase> {};

TEST_P(XdgFolders, FollowTheBaseDirectoryRules) {
  const FolderCase& c = GetParam();
  ScopedEnvironment home("HOME", "/home/nuri");
  ScopedEnvironment config("XDG_CONFIG_HOME", c.config_home);
  ScopedEnvironment state("XDG_STATE_HOME", c.state_home);
  EXPECT_EQ(app_data_folder().value(), c.data_folder);
  EXPECT_EQ(app_log_folder().value(), c.log_folder);
}

// A relative value such as "conf" is dropped, not resolved: the expected folders equal those of
// the Unset case. The names passed to the lambda become part of the test names, so they must be
// unique and purely alphanumeric.
INSTANTIATE_TEST_SUITE_P(
    Table, XdgFolders,
    testing::Values(FolderCase{"Unset", std::nullopt, std::nullopt,
                               "/home/nuri/.config/com.corvane.desktop",
                               "/home/nuri/.local/state/com.corvane.desktop/logs"},
                    FolderCase{"Absolute", "/x/conf", "/x/state", "/x/conf/com.corvane.desktop",
                               "/x/state/com.corvane.desktop/logs"},
                    FolderCase{"EmptyMeansUnset", "", "", "/home/nuri/.config/com.corvane.desktop",
                               "/home/nuri/.local/state/com.corvane.desktop/logs"},
                    FolderCase{"RelativeIsIgnored", "conf", "./state",
                               "/home/nuri/.config/com.corvane.desktop",
                               "/home/nuri/.local/state/com.corvane.desktop/logs"}),
    [](const testing::TestParamInfo<FolderCase>& info) { return info.param.name; });

TEST(XdgFoldersWithoutHome, FallBackToTheUserDatabase) {
  ScopedEnvironment home("HOME", std::nullopt);
  ScopedEnvironment config("XDG_CONFIG_HOME", std::nullopt);
  auto folder = app_data_folder();
  ASSERT_TRUE(folder) << folder.error();
  EXPECT_TRUE(folder->is_absolute());
  EXPECT_EQ(folder->filename(), "com.corvane.desktop");
  EXPECT_EQ(folder->parent_path().filename(), ".config");
}

}  // namespace
}  // namespace corvane
