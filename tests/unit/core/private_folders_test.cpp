// Folders the program makes are the owner's alone, whatever the umask, and folders that were
// there before keep the mode the user gave them.
#include <sys/stat.h>

#include <chrono>
#include <filesystem>

#include <gtest/gtest.h>

#include "core/atomic_file.hpp"
#include "core/diagnostics_log.hpp"
#include "core/private_folders.hpp"
#include "temp_folder.hpp"

namespace corvane {
namespace {

namespace fs = std::filesystem;

mode_t mode_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info.st_mode & 07777;
}

// The common umask, which alone would leave new folders 0755.
class UsualUmask {
 public:
  UsualUmask() : previous_(::umask(022)) {}
  ~UsualUmask() { ::umask(previous_); }
  UsualUmask(const UsualUmask&) = delete;
  UsualUmask& operator=(const UsualUmask&) = delete;

 private:
  mode_t previous_;
};

TEST(PrivateFolders, EveryLevelMadeIsOwnerOnlyAndAnExistingOneKeepsItsMode) {
  UsualUmask umask;
  testing_support::TempFolder temp;
  fs::create_directory(temp / "shared");
  fs::permissions(temp / "shared", fs::perms(0755), fs::perm_options::replace);

  ASSERT_TRUE(create_private_folders(temp / "shared" / "config" / "com.corvane.desktop"));
  EXPECT_EQ(mode_of(temp / "shared"), 0755u);
  EXPECT_EQ(mode_of(temp / "shared" / "config"), 0700u);
  EXPECT_EQ(mode_of(temp / "shared" / "config" / "com.corvane.desktop"), 0700u);
  // Made already: nothing changes, and it is no failure.
  fs::permissions(temp / "shared" / "config", fs::perms(0750), fs::perm_options::replace);
  EXPECT_TRUE(create_private_folders(temp / "shared" / "config" / "com.corvane.desktop"));
  EXPECT_EQ(mode_of(temp / "shared" / "config"), 0750u);

  testing_support::write_file(temp / "file", "x");
  const auto under_file = create_private_folders(temp / "file" / "sub");
  EXPECT_FALSE(under_file);
}

// The two places that make folders: the settings file's and the diagnostics log's.
TEST(PrivateFolders, TheSettingsAndLogFoldersAreMadeOwnerOnly) {
  UsualUmask umask;
  testing_support::TempFolder temp;
  ASSERT_TRUE(replace_file_atomically(temp / "config" / "app" / "settings.json", "{}"));
  EXPECT_EQ(mode_of(temp / "config"), 0700u);
  EXPECT_EQ(mode_of(temp / "config" / "app"), 0700u);

  append_diagnostics(temp / "state" / "app" / "logs", "grab: test",
                     std::chrono::system_clock::now());
  EXPECT_TRUE(fs::exists(temp / "state" / "app" / "logs" / kDiagnosticsFileName));
  EXPECT_EQ(mode_of(temp / "state"), 0700u);
  EXPECT_EQ(mode_of(temp / "state" / "app"), 0700u);
  EXPECT_EQ(mode_of(temp / "state" / "app" / "logs"), 0700u);
}

}  // namespace
}  // namespace corvane
