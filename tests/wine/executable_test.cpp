// corvane.exe itself: its resources read back as Windows reads them, and a start on a system
// without the WebView2 runtime (Wine has none) ending with a clear line and a failure status.
#include <gtest/gtest.h>

#include <fstream>

#include "platform/windows/wide_text.hpp"
#include "probe_process.hpp"

namespace corvane::win {
namespace {

using namespace std::chrono_literals;

// tests/wine/ → src/platform/windows/ in the same build tree.
std::filesystem::path program() {
  return testing::own_folder() / L".." / L".." / L"src" / L"platform" / L"windows" / L"corvane.exe";
}

// Finds one string in a version block that GetFileVersionInfoW has filled. The language and code
// page block is fixed in the path, so a string filed under another one counts as absent. Absent
// and empty strings both come back as "", which makes the caller's comparison fail with a readable
// message.
std::string version_string(const std::vector<std::uint8_t>& info, const wchar_t* name) {
  void* value = nullptr;
  UINT length = 0;
  const std::wstring path = std::wstring(L"\\StringFileInfo\\041204B0\\") + name;
  if (!VerQueryValueW(info.data(), path.c_str(), &value, &length) || length == 0) return "";
  // For strings VerQueryValueW counts characters with the terminating null, so "corvane" has
  // length 8 and a view of 7. The check for 0 above keeps this subtraction from wrapping round.
  // The value points into info, so info has to live until the text is converted.
  return from_wide(std::wstring_view(static_cast<const wchar_t*>(value), length - 1));
}

TEST(Executable, CarriesVersionStringsIconAndManifest) {
  const std::wstring path = program().wstring();
  DWORD ignored = 0;
  const DWORD size = GetFileVersionInfoSizeW(path.c_str(), &ignored);
  ASSERT_GT(size, 0u) << "no version resource in " << from_wide(path);
  std::vector<std::uint8_t> info(size);
  ASSERT_TRUE(GetFileVersionInfoW(path.c_str(), 0, size, info.data()));
  EXPECT_EQ(version_string(info, L"ProductName"), "누리결");
  EXPECT_EQ(version_string(info, L"FileDescription"), "누리결");
  EXPECT_EQ(version_string(info, L"CompanyName"), "corvane");
  EXPECT_EQ(version_string(info, L"FileVersion"), "0.1.1");
  EXPECT_EQ(version_string(info, L"ProductVersion"), "0.1.1");

  // Mapped as data and image resource only: none of the program's code runs, and the handle serves
  // resource lookups.
  HMODULE module = LoadLibraryExW(path.c_str(), nullptr,
                                  LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(module, nullptr);
  for (int size_px : {16, 32, 48, 256}) {
    // Loaded without LR_SHARED, so each handle belongs to the test and is destroyed below.
    HANDLE icon = LoadImageW(module, MAKEINTRESOURCEW(32512), IMAGE_ICON, size_px, size_px, 0);
    EXPECT_NE(icon, nullptr) << size_px;
    if (icon != nullptr) DestroyIcon(static_cast<HICON>(icon));
  }
  HRSRC manifest = FindResourceW(module, MAKEINTRESOURCEW(1), MAKEINTRESOURCEW(24));
  ASSERT_NE(manifest, nullptr);
  const char* text = static_cast<const char*>(LockResource(LoadResource(module, manifest)));
  // Resource data carries no terminating null, so SizeofResource sets the length. The copy is made
  // while the module is still mapped.
  const std::string manifest_text(text, SizeofResource(module, manifest));
  EXPECT_NE(manifest_text.find("Microsoft.Windows.Common-Controls"), std::string::npos);
  EXPECT_NE(manifest_text.find("version=\"6.0.0.0\""), std::string::npos);
  EXPECT_NE(manifest_text.find("PerMonitorV2"), std::string::npos);
  FreeLibrary(module);
}

TEST(Executable, StartWithoutTheWebView2RuntimeFailsWithAClearLine) {
  const auto folder = testing::scratch_folder(L"corvane-start-test");
  testing::ChildProcess corvane(testing::quoted(program()), folder / L"stderr.txt");
  ASSERT_TRUE(corvane.started());
  const auto status = corvane.wait(30s);
  ASSERT_TRUE(status.has_value()) << "corvane.exe did not end";
  EXPECT_NE(*status, 0u);
  std::ifstream file(folder / L"stderr.txt");
  std::string error((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  // The whole output is compared, so one extra line on stderr fails the test too. The stream is in
  // text mode, where a CRLF reads back as "\n".
  EXPECT_EQ(error, "corvane: cannot start: the Microsoft Edge WebView2 Runtime is not installed\n");
}

}  // namespace
}  // namespace corvane::win
