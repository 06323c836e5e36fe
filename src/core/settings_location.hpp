// Where settings.json lives: the platform's per-user data folder. Inline so that core itself
// needs no platform library; whoever calls it links one (which defines app_data_folder).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

#include "core/settings_store.hpp"
#include "platform/desktop.hpp"

namespace corvane {

inline std::expected<std::filesystem::path, std::string> settings_file_path() {
  auto folder = app_data_folder();
  if (!folder) return std::unexpected(folder.error());
  return *folder / kSettingsFileName;
}

}  // namespace corvane
