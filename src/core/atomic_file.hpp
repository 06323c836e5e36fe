// Replacing a file so that a crash or a full disk leaves either the old or the new content,
// never a torn mix: write a private temporary file beside it, flush it to disk, rename it over.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// Creates the target's folder (and its parents) when missing. The new file is owner-only.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                         std::string_view bytes);

}  // namespace corvane
