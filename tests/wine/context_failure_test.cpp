// How start-up ends when the application context cannot be built (status 101 and one line on
// standard error), seen from a real second process.
#include <gtest/gtest.h>

#include <fstream>

#include "probe_process.hpp"

namespace corvane::win {
namespace {

using namespace std::chrono_literals;

TEST(ContextFailure, AFailedBuildExits101WithALineOnStandardError) {
  const auto folder = testing::scratch_folder(L"corvane-context-test");
  const auto stderr_file = folder / L"context-build-fails.txt";
  testing::ChildProcess probe(
      testing::quoted(testing::own_folder() / L"instance_probe.exe") + L" context-build-fails",
      stderr_file);
  ASSERT_TRUE(probe.started());
  EXPECT_EQ(probe.wait(10s), 101u);
  std::ifstream file(stderr_file);
  const std::string error((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  EXPECT_EQ(error, "corvane: application context: the embedded page has no index.html\n");
}

}  // namespace
}  // namespace corvane::win
