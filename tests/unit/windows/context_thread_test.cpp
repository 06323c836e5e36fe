// The application context's start-up thread: its 8 MiB stack, and how each failure ends the
// process (a build that fails: status 101; a thread that cannot start: a fatal stop), seen from a
// real second process.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <stdexcept>

#include "platform/windows/context_thread.hpp"
#include "probe_process.hpp"

namespace corvane::win {
namespace {

using namespace std::chrono_literals;

// Filled in on the new thread and handed back by value, so the test can compare it with its own
// thread.
struct StackReport {
  DWORD thread = 0;
  ULONG_PTR reserved = 0;
  int deep_sum = 0;
};

// Six MiB of locals: more than a default 1 or 2 MiB thread stack holds.
[[gnu::noinline]] int use_deep_stack() {
  // volatile and noinline keep the compiler from dropping the array or folding it into the
  // caller's frame. Both ends are read after being set to 1, hence the expected sum of 2.
  volatile char block[6u * 1024u * 1024u];
  std::memset(const_cast<char*>(block), 1, sizeof(block));
  return block[0] + block[sizeof(block) - 1];
}

TEST(ContextThread, BuildsOnAnotherThreadWithAnEightMebibyteStack) {
  auto report = build_on_own_thread<StackReport>([] {
    ULONG_PTR low = 0, high = 0;
    // The limits are those of the calling thread, so this has to run inside the build function.
    // high - low is the whole reserved range, not just the part in use.
    GetCurrentThreadStackLimits(&low, &high);
    return std::expected<StackReport, std::string>(
        StackReport{GetCurrentThreadId(), high - low, use_deep_stack()});
  });
  ASSERT_TRUE(report.has_value()) << report.error().message;
  EXPECT_NE(report->thread, GetCurrentThreadId());
  // At least, not exactly, because the system may round a reservation up.
  EXPECT_GE(report->reserved, kContextStackBytes);
  EXPECT_EQ(report->deep_sum, 2);
}

// Both kinds of failure come back in the same error type, and thread_failed tells them apart. An
// exception thrown by the build must be caught on its thread and returned with its text, since one
// escaping a thread would end the process.
TEST(ContextThread, TellsAFailedBuildFromAThreadThatCannotStart) {
  struct Case {
    const char* name;
    std::size_t stack;
    std::function<std::expected<int, std::string>()> build;
    bool thread_failed;
    std::string message_part;
  };
  bool ran = false;
  const Case cases[] = {
      {"build fails", kContextStackBytes,
       [] { return std::expected<int, std::string>(std::unexpected("no index.html")); }, false,
       "no index.html"},
      {"build throws", kContextStackBytes,
       []() -> std::expected<int, std::string> { throw std::runtime_error("out of room"); }, false,
       "out of room"},
      // More than a 64-bit process's whole address space: no thread can have that stack.
      {"no thread", std::size_t{1} << 48,
       [&ran] {
         // Must stay unreached: with no thread, the build may not fall back to running on the
         // caller's.
         ran = true;
         return std::expected<int, std::string>(1);
       },
       true, "cannot start the context thread"},
  };
  for (const Case& c : cases) {
    // The stack size is passed explicitly here, while the first test relies on the default.
    const auto built = build_on_own_thread<int>(c.build, c.stack);
    ASSERT_FALSE(built.has_value()) << c.name;
    EXPECT_EQ(built.error().thread_failed, c.thread_failed) << c.name;
    EXPECT_NE(built.error().message.find(c.message_part), std::string::npos)
        << c.name << ": " << built.error().message;
  }
  EXPECT_FALSE(ran);
}

// Both outcomes end the process, so they are provoked in a child and judged by its exit status and
// what it wrote to stderr.
TEST(ContextThread, AFailedBuildExits101AndAThreadThatCannotStartStopsTheProcess) {
  struct Case {
    const wchar_t* mode;
    DWORD status;
    std::string error_start;
  };
  const Case cases[] = {
      {L"context-build-fails", 101,
       "corvane: application context: the embedded page has no index.html\n"},
      {L"context-thread-fails", 3, "corvane: application context: cannot start the context thread"},
  };
  const auto folder = testing::scratch_folder(L"corvane-context-test");
  for (const Case& c : cases) {
    const auto stderr_file = folder / (std::wstring(c.mode) + L".txt");
    testing::ChildProcess probe(
        testing::quoted(testing::own_folder() / L"instance_probe.exe") + L" " + c.mode,
        stderr_file);
    ASSERT_TRUE(probe.started());
    EXPECT_EQ(probe.wait(10s), c.status);
    // Read only after the wait, since the probe can write until it exits.
    std::ifstream file(stderr_file);
    const std::string error((std::istreambuf_iterator<char>(file)),
                            std::istreambuf_iterator<char>());
    // Only the start is compared, so a system-specific reason may follow. Output shorter than
    // expected makes substr return all of it, and the comparison fails.
    EXPECT_EQ(error.substr(0, c.error_start.size()), c.error_start);
  }
}

}  // namespace
}  // namespace corvane::win
