// The running program's own file, at any length: an installation under a long folder name
// (a deep profile path, a redirected folder) may pass MAX_PATH, and a path cut there names a
// file that is not ours, or none.
#pragma once

#include <expected>
#include <filesystem>
#include <string>

namespace corvane::win {

std::expected<std::filesystem::path, std::string> program_path();

// A file in the program's folder.
std::expected<std::filesystem::path, std::string> beside_program(const std::wstring& name);

}  // namespace corvane::win
