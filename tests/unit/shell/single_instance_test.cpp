/*
 * Exercises the Unix socket that keeps the program to one running instance. One group of tests
 * calls acquire_single_instance on a path in a fresh folder and checks its three outcomes: a guard
 * that holds the socket, a hand-over to the launch already running, or an error. The other group
 * checks instance_socket_path, which picks the folder for that socket by who owns each candidate
 * and who else may enter it. The two meet where a chosen path is passed on to be acquired. Some
 * tests change process-wide environment variables, and those that need a second user run only as
 * root.
 */
#include "platform/linux/backend/single_instance.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include "scoped_environment.hpp"

namespace corvane::linux_backend {
namespace {

namespace fs = std::filesystem;
using testing_support::ScopedEnvironment;

// Gives each test its own folder. The socket path is only named here, not created, so each test
// decides what a launch finds there.
class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    char pattern[] = "/tmp/corvane-instance-XXXXXX";
    // mkdtemp writes the final name over the X's, so the pattern has to be a writable array and is
    // copied to folder_ afterwards.
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    socket_ = folder_ / "test.sock";
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  fs::path socket_;
};

// Folds an error and a hand-over alike into nullptr, so a test that must tell them apart looks at
// the result itself. The result comes in by value so that the guard can be moved out of it.
std::unique_ptr<InstanceGuard> take_guard(
    std::expected<std::variant<std::unique_ptr<InstanceGuard>, HandedOver>, std::string> result) {
  if (!result || !std::holds_alternative<std::unique_ptr<InstanceGuard>>(*result)) return nullptr;
  return std::move(std::get<std::unique_ptr<InstanceGuard>>(*result));
}

TEST_F(SingleInstance, TheFirstLaunchHoldsTheSocketAndALaterOneHandsOver) {
  auto guard = take_guard(acquire_single_instance(socket_));
  ASSERT_NE(guard, nullptr);
  struct stat info {};
  // lstat does not follow links, so a symlink at this path would fail the socket check below.
  ASSERT_EQ(::lstat(socket_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  EXPECT_EQ(info.st_mode & 077, 0u);  // nobody else may even connect

  int launches = 0;
  // The counter is a plain int: the callback is expected to run inside the
  // g_main_context_iteration calls below, on this same thread.
  guard->listen([&] { ++launches; });
  // The second launch waits for its answer, which the first instance's loop gives.
  std::expected<std::variant<std::unique_ptr<InstanceGuard>, HandedOver>, std::string> second;
  // Runs on its own thread because the call waits for an answer that this thread has to give.
  // `second` is read only after join(), so it needs no lock.
  std::thread launch([&] { second = acquire_single_instance(socket_); });
  // Bounded: the launch gives up after its own one-second wait anyway.
  for (int i = 0; i < 2000 && launches == 0; ++i) {
    // FALSE keeps the iteration from blocking, so the loop can look at the counter again. 2000
    // rounds of at least 1 ms make about two seconds, longer than the launch's own wait.
    g_main_context_iteration(nullptr, FALSE);
    ::usleep(1000);
  }
  launch.join();
  ASSERT_TRUE(second.has_value()) << second.error();
  EXPECT_TRUE(std::holds_alternative<HandedOver>(*second));
  EXPECT_EQ(launches, 1);
}

TEST_F(SingleInstance, ASocketLeftByACrashIsTakenOver) {
  {
    // Bound and closed without unlinking: what a killed instance leaves behind.
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    // The path is 38 characters long, 28 for the folder and 10 for "/test.sock", which fits the
    // 108 bytes Linux gives sun_path.
    std::strcpy(address.sun_path, socket_.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  // bind() fails with EADDRINUSE on a path that already exists, even with no process behind it, so
  // a guard here shows that the leftover did not stop the launch.
  EXPECT_NE(take_guard(acquire_single_instance(socket_)), nullptr);
}

TEST_F(SingleInstance, AFileThatIsNotOurSocketIsLeftAlone) {
  std::ofstream(socket_) << "not a socket";
  const auto result = acquire_single_instance(socket_);
  // No value means neither a guard nor a hand-over: the launch reports an error and the file
  // stays.
  EXPECT_FALSE(result.has_value());
  EXPECT_TRUE(fs::exists(socket_));
}

TEST_F(SingleInstance, TheGuardRemovesItsSocket) {
  // reset() destroys the guard within this statement, so the next line sees what its destructor
  // left.
  take_guard(acquire_single_instance(socket_)).reset();
  EXPECT_FALSE(fs::exists(socket_));
}

TEST_F(SingleInstance, TheRuntimeFolderWhenItIsPrivateElseAFolderOfOurOwnUnderTmp) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer getenv returned; after this, `saved` serves
  // only to tell unset from set.
  const std::string restore = saved != nullptr ? saved : "";
  ::chmod(folder_.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  EXPECT_EQ(instance_socket_path("com.example.test"), folder_ / "com.example.test.sock");

  ::chmod(folder_.c_str(), 0755);  // a shared runtime folder is not trusted
  InstanceFolders folders = instance_folders();
  folders.run_user = folder_ / "no-system-runtime-folders";  // as on a machine without logind
  const auto fallback = instance_socket_path("com.example.test", folders);
  ASSERT_TRUE(fallback.has_value()) << fallback.error();
  // The user id is part of the name: for uid 1000 the folder is /tmp/com.example.test-1000.
  EXPECT_EQ(fallback->parent_path(),
            fs::path("/tmp") / ("com.example.test-" + std::to_string(::getuid())));
  struct stat info {};
  ASSERT_EQ(::lstat(fallback->parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  fs::remove_all(fallback->parent_path());

  if (saved != nullptr)
    ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

// Another user, played by a uid nobody has: the tests that need one run as root, which may give
// a folder away.
constexpr uid_t kOtherUser = 4242;

// Makes a folder with exactly this mode and owner; a umask of 022 would otherwise turn 0777 into
// 0755. A gid of -1 leaves the group unchanged. The ASSERT macros need a function returning void,
// and a failure ends only this helper, not the test that called it.
void make_folder(const fs::path& folder, mode_t mode, uid_t owner = ::getuid()) {
  ASSERT_EQ(::mkdir(folder.c_str(), mode), 0) << folder;
  ASSERT_EQ(::chmod(folder.c_str(), mode), 0);  // past the umask
  ASSERT_EQ(::chown(folder.c_str(), owner, static_cast<gid_t>(-1)), 0);
}

// Uses EXPECT because ASSERT cannot return from a function that yields a value. A link is
// described as itself, not as its target.
struct stat status_of(const fs::path& path) {
  struct stat info {};
  EXPECT_EQ(::lstat(path.c_str(), &info), 0) << path;
  return info;
}

// Without a runtime folder, the name under /tmp may have been made by another user before us,
// to catch our socket or to keep us from starting: the program still starts, with the socket in
// a folder only this user can make, and the other user's folder is left as it was.

TEST_F(SingleInstance, ANameUnderTmpMadeByAnotherUserIsPassedOverForOurCacheFolder) {
  if (::getuid() != 0) GTEST_SKIP() << "playing another user needs root";
  // The fixture's random folder name goes into the identifier, as this test works in the real /tmp
  // and must not meet a name from another run.
  const std::string identifier = "com.example.taken-" + folder_.filename().string();
  const fs::path taken = fs::path("/tmp") / (identifier + "-" + std::to_string(::getuid()));
  // A shared_ptr calls its deleter even for a null pointer, so this removes the folder on every
  // way out, including a failed ASSERT. It is declared first to cover make_folder as well.
  const std::shared_ptr<void> remove_taken(nullptr, [&](void*) { fs::remove_all(taken); });
  make_folder(taken, 0700, kOtherUser);
  ScopedEnvironment runtime("XDG_RUNTIME_DIR", std::nullopt);
  ScopedEnvironment cache("XDG_CACHE_HOME", (folder_ / "cache").string());

  const auto path = instance_socket_path(identifier);
  ASSERT_TRUE(path.has_value()) << path.error();
  EXPECT_NE(path->parent_path(), taken);
  const struct stat folder = status_of(path->parent_path());
  EXPECT_EQ(folder.st_uid, ::getuid());
  EXPECT_EQ(folder.st_mode & 0777, 0700u);
  EXPECT_NE(take_guard(acquire_single_instance(*path)), nullptr);
  // Root could write into the other user's folder regardless of its mode, so both its owner and
  // its emptiness are checked.
  EXPECT_EQ(status_of(taken).st_uid, kOtherUser);
  EXPECT_TRUE(fs::is_empty(taken));
}

TEST_F(SingleInstance, EachPlaceIsUsedOnlyWhenOnlyThisUserCanHaveMadeIt) {
  if (::getuid() != 0) GTEST_SKIP() << "playing another user needs root";
  const std::string uid = std::to_string(::getuid());
  struct Case {
    const char* name;
    std::function<void(const fs::path& root)> arrange;
    std::optional<std::string> socket;  // under root; nothing: no place is ours
  };
  // The places are tried in the order runtime, run/<uid>, tmp/app-<uid>, home/.cache/app. A case
  // that does not create a runtime folder has that place passed over. The first two hold app.sock
  // directly, while the last two get a folder of their own with instance.sock inside.
  const Case cases[] = {
      {"private runtime folder", [](const fs::path& root) { make_folder(root / "runtime", 0700); },
       "runtime/app.sock"},
      {"shared runtime folder, private system one",
       [&](const fs::path& root) {
         make_folder(root / "runtime", 0755);
         make_folder(root / "run" / uid, 0700);
       },
       "run/" + uid + "/app.sock"},
      {"system runtime folder of another user",
       [&](const fs::path& root) { make_folder(root / "run" / uid, 0700, kOtherUser); },
       "tmp/app-" + uid + "/instance.sock"},
      {"name under tmp made by another user",
       [&](const fs::path& root) { make_folder(root / "tmp" / ("app-" + uid), 0700, kOtherUser); },
       "home/.cache/app/instance.sock"},
      {"name under tmp ours but open to others",
       [&](const fs::path& root) { make_folder(root / "tmp" / ("app-" + uid), 0777); },
       "home/.cache/app/instance.sock"},
      {"name under tmp a link to a folder of ours",
       [&](const fs::path& root) {
         // The target is private and ours, so only the link itself can be the reason for passing
         // this name over.
         make_folder(root / "mine", 0700);
         fs::create_directory_symlink(root / "mine", root / "tmp" / ("app-" + uid));
       },
       "home/.cache/app/instance.sock"},
      {"both taken: the cache folder is another user's too",
       [&](const fs::path& root) {
         // The name under tmp has to be taken too, or the search would end there and never reach
         // the cache folder.
         make_folder(root / "tmp" / ("app-" + uid), 0700, kOtherUser);
         make_folder(root / "home" / ".cache", 0755, kOtherUser);
       },
       std::nullopt},
      {"both taken: the cache folder is open to others",
       [&](const fs::path& root) {
         make_folder(root / "tmp" / ("app-" + uid), 0700, kOtherUser);
         make_folder(root / "home" / ".cache", 0777);
       },
       std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path root = folder_ / "root";
    // Every case starts from an empty tree, so folders from the previous one cannot decide the
    // result.
    fs::remove_all(root);
    make_folder(root, 0755);
    make_folder(root / "run", 0755);
    // Open to everybody but sticky, like the real /tmp. This parent is accepted, while the cache
    // folder with plain 0777 is refused.
    make_folder(root / "tmp", 01777);
    make_folder(root / "home", 0700);
    c.arrange(root);
    InstanceFolders folders{.runtime = root / "runtime",
                            .run_user = root / "run",
                            .temporary = root / "tmp",
                            .cache = root / "home" / ".cache"};
    const auto path = instance_socket_path("app", folders);
    if (!c.socket) {
      EXPECT_FALSE(path.has_value()) << *path;
      // A refused cache folder must not have had anything created in it either.
      EXPECT_FALSE(fs::exists(root / "home" / ".cache" / "app"));
      continue;
    }
    ASSERT_TRUE(path.has_value()) << path.error();
    EXPECT_EQ(*path, root / *c.socket);
    const struct stat folder = status_of(path->parent_path());
    EXPECT_EQ(folder.st_uid, ::getuid());
    EXPECT_EQ(folder.st_mode & 077, 0u);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
  }
}

}  // namespace
}  // namespace corvane::linux_backend
