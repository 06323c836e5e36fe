// Replacing a file so that a crash or a full disk leaves either the old or the new content,
// never a torn mix: write a private temporary file beside it, flush it to disk, rename it over.
#pragma once

#include <chrono>
#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

// Creates the target's folder (and its parents) when missing. The new file is owner-only.
std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                         std::string_view bytes);

// Removes the temporary files a writer killed between creating and renaming them left beside
// the target. Only those untouched for `idle` go, so a write in flight in another process is
// never pulled from under it. Best effort: what cannot be removed stays.
void remove_abandoned_temporaries(const std::filesystem::path& target,
                                  std::filesystem::file_time_type::duration idle);

}  // namespace corvane
