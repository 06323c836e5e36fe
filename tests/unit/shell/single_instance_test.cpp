/*
 * Exercises the hold on a Unix socket that makes the first launch the running instance. Each test
 * works on a socket path in its own scratch folder and inspects what acquire_single_instance
 * returns: a guard, a HandedOver or an error string. The hand-over test needs two threads, because
 * a later launch blocks until the first instance's GLib main context answers it. The last test
 * checks where the socket is placed and changes XDG_RUNTIME_DIR for the whole process while it
 * runs.
 */
#include "platform/linux/backend/single_instance.hpp"

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <thread>

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

namespace corvane::linux_shell {
namespace {

namespace fs = std::filesystem;

class SingleInstance : public ::testing::Test {
 protected:
  void SetUp() override {
    // mkdtemp overwrites the X's in place, so the pattern has to be a writable array and not a
    // pointer to a literal.
    char pattern[] = "/tmp/corvane-instance-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern), nullptr);
    folder_ = pattern;
    socket_ = folder_ / "test.sock";
  }
  void TearDown() override { fs::remove_all(folder_); }

  fs::path folder_;
  fs::path socket_;
};

// Null stands for both an error and a hand-over, so callers that need to tell them apart must look
// at the result itself.
std::unique_ptr<InstanceGuard> take_guard(
    std::expected<std::variant<std::unique_ptr<InstanceGuard>, HandedOver>, std::string> result) {
  if (!result || !std::holds_alternative<std::unique_ptr<InstanceGuard>>(*result)) return nullptr;
  return std::move(std::get<std::unique_ptr<InstanceGuard>>(*result));
}

TEST_F(SingleInstance, TheFirstLaunchHoldsTheSocketAndALaterOneHandsOver) {
  auto guard = take_guard(acquire_single_instance(socket_));
  ASSERT_NE(guard, nullptr);
  struct stat info {};
  ASSERT_EQ(::lstat(socket_.c_str(), &info), 0);
  EXPECT_TRUE(S_ISSOCK(info.st_mode));
  // 077 masks the group and other bits; the owner's bits are left unchecked.
  EXPECT_EQ(info.st_mode & 077, 0u);  // nobody else may even connect

  int launches = 0;
  guard->listen([&] { ++launches; });
  // The second launch waits for its answer, which the first instance's loop gives.
  std::expected<std::variant<std::unique_ptr<InstanceGuard>, HandedOver>, std::string> second;
  std::thread launch([&] { second = acquire_single_instance(socket_); });
  // Bounded: the launch gives up after its own one-second wait anyway.
  for (int i = 0; i < 2000 && launches == 0; ++i) {
    // FALSE keeps an idle round from blocking. With the 1 ms sleep, 2000 rounds last at least two
    // seconds, longer than the launch's own wait.
    g_main_context_iteration(nullptr, FALSE);
    ::usleep(1000);
  }
  // The thread writes `second` without a lock, so it may be read only after the join.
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
    std::strcpy(address.sun_path, socket_.c_str());
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::close(fd);
  }
  EXPECT_NE(take_guard(acquire_single_instance(socket_)), nullptr);
}

TEST_F(SingleInstance, AFileThatIsNotOurSocketIsLeftAlone) {
  // The temporary stream closes at the end of this statement, so the text is on disk before the
  // acquire.
  std::ofstream(socket_) << "not a socket";
  const auto result = acquire_single_instance(socket_);
  EXPECT_FALSE(result.has_value());
  EXPECT_TRUE(fs::exists(socket_));
}

TEST_F(SingleInstance, TheGuardRemovesItsSocket) {
  take_guard(acquire_single_instance(socket_)).reset();
  EXPECT_FALSE(fs::exists(socket_));
}

TEST_F(SingleInstance, TheRuntimeFolderWhenItIsPrivateElseAFolderOfOurOwnUnderTmp) {
  const char* saved = std::getenv("XDG_RUNTIME_DIR");
  // Copied because setenv may invalidate the pointer getenv returned.
  const std::string restore = saved != nullptr ? saved : "";
  ::chmod(folder_.c_str(), 0700);
  ::setenv("XDG_RUNTIME_DIR", folder_.c_str(), 1);
  EXPECT_EQ(instance_socket_path("com.example.test"), folder_ / "com.example.test.sock");

  ::chmod(folder_.c_str(), 0755);  // a shared runtime folder is not trusted
  const auto fallback = instance_socket_path("com.example.test");
  ASSERT_TRUE(fallback.has_value()) << fallback.error();
  EXPECT_EQ(fallback->parent_path(),
            fs::path("/tmp") / ("com.example.test-" + std::to_string(::getuid())));
  struct stat info {};
  ASSERT_EQ(::lstat(fallback->parent_path().c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0700u);
  fs::remove_all(fallback->parent_path());

  // A variable that was unset must be unset again, not left as an empty string.
  if (saved != nullptr)
    ::setenv("XDG_RUNTIME_DIR", restore.c_str(), 1);
  else
    ::unsetenv("XDG_RUNTIME_DIR");
}

}  // namespace
}  // namespace corvane::linux_shell
