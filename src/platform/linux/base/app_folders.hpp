// Linux folder resolution details beside the app_data_folder()/app_log_folder() seam.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace corvane::linux_base {

// $variable when it holds an absolute path, otherwise $HOME/default_under_home.
std::expected<std::filesystem::path, std::string> xdg_base_folder(
    const char* variable, const std::filesystem::path& default_under_home);

}  // namespace corvane::linux_base
