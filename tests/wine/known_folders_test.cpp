/*
 * Compares the app's data and log folders with the paths the shell reports for roaming and local
 * AppData.
 */
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include "platform/app_folders.hpp"

namespace corvane {
namespace {

std::filesystem::path known(const KNOWNFOLDERID& id) {
  PWSTR path = nullptr;
  SHGetKnownFolderPath(id, 0, nullptr, &path);
  std::filesystem::path result = path != nullptr ? path : L"";
  // The caller owns the returned path, even after a failed call; null is fine here.
  CoTaskMemFree(path);
  return result;
}

TEST(KnownFolders, SettingsRoamAndLogsStayLocal) {
  const auto data = app_data_folder();
  const auto logs = app_log_folder();
  ASSERT_TRUE(data.has_value()) << data.error();
  ASSERT_TRUE(logs.has_value()) << logs.error();
  EXPECT_EQ(*data, known(FOLDERID_RoamingAppData) / L"com.corvane.desktop");
  EXPECT_EQ(*logs, known(FOLDERID_LocalAppData) / L"com.corvane.desktop" / L"logs");
  // Were both the same folder, the checks above could not tell them apart.
  EXPECT_NE(known(FOLDERID_RoamingAppData), known(FOLDERID_LocalAppData));
}

}  // namespace
}  // namespace corvane
