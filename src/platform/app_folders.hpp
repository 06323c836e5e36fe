// The per-user folders each system resolves (linux/base/xdg_folders.cpp,
// windows/known_folders.cpp).
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace corvane {

// Per-user folders: settings.json lives in the data folder, diagnostics.log in the log folder.
std::expected<std::filesystem::path, std::string> app_data_folder();
std::expected<std::filesystem::path, std::string> app_log_folder();

}  // namespace corvane
