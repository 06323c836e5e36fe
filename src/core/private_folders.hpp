// Folders the program makes for the user's files: the settings and their history, the
// diagnostics log. They hold what the user wrote and where they pasted it, so a folder made here
// is the owner's alone (0700 where the system has modes), as the base-directory rules ask for the
// folders they name; a folder that already exists is left as the user set it.
#pragma once

#include <expected>
#include <filesystem>
#include <system_error>

namespace corvane {

// Makes the folder and its missing parents, each owner-only. Succeeds when the folder exists.
std::expected<void, std::error_code> create_private_folders(const std::filesystem::path& folder);

}  // namespace corvane
