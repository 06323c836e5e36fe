// The few calls FileHandle stands on, one definition per system (file_handle_posix.cpp,
// file_handle_win32.cpp; CMake builds the one for the target). Each sets errno as the C
// runtime does, so FileHandle reads failures the same way everywhere.
#pragma once

#include <cstddef>
#include <filesystem>

namespace corvane::file_calls {

// Opens path for writing, never inherited by a child process and created owner-only.
// create_new: fails when it exists; otherwise appends, creating it when missing.
int open_private(const std::filesystem::path& path, bool create_new);
// Writes at most size bytes and returns how many, or -1.
long long write_some(int fd, const char* data, std::size_t size);
int sync(int fd);
int close(int fd);
// Best-effort: makes a rename inside folder survive a power cut. Silent where unsupported.
void sync_folder(const std::filesystem::path& folder);

}  // namespace corvane::file_calls
