// Where the program's DLLs come from, with real processes under Wine: a DLL planted beside the
// program is not loaded by name. (The WebView2 loader beside a program in a folder past MAX_PATH
// is tested by tests/wine/long-folder.sh: Wine starts such a program only from its own loader.)
#include <windows.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "probe_process.hpp"

namespace corvane::win {
namespace {

namespace fs = std::filesystem;

using testing::quoted;

// The probe's exit code; a probe that hangs (bounded far beyond its few milliseconds) reads 99.
DWORD run_to_end(const std::wstring& command_line) {
  testing::ChildProcess child(command_line);
  EXPECT_TRUE(child.started());
  return child.wait(std::chrono::seconds(20)).value_or(99);
}

TEST(DllLoading, ADllPlantedBesideTheProgramIsNotLoadedByName) {
  const fs::path folder = testing::scratch_folder(L"corvane-planted");
  fs::copy_file(testing::own_folder() / L"loader_probe.exe", folder / L"loader_probe.exe");
  fs::copy_file(testing::own_folder() / L"fake_loader.dll", folder / L"corvane_planted.dll");
  const fs::path probe = folder / L"loader_probe.exe";
  // The plant works where nothing restricts the search, so its absence below is the rule's.
  EXPECT_EQ(run_to_end(quoted(probe) + L" planted default"), 0u);
  EXPECT_EQ(run_to_end(quoted(probe) + L" planted restricted"), 1u);
  fs::remove_all(folder);
}

}  // namespace
}  // namespace corvane::win
