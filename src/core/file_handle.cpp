/*
 * Owns one descriptor and turns the errno left by the file_calls layer into error text. A
 * descriptor of -1 means nothing is owned: moving from a handle or closing it leaves that value,
 * so later writes and syncs fail while a second close succeeds.
 */
#include "core/file_handle.hpp"

#include <cerrno>
#include <cstring>
#include <utility>

#include "core/file_handle_calls.hpp"

namespace corvane {

namespace {

std::string system_error_text(int error) { return std::strerror(error); }

}  // namespace

std::expected<FileHandle, std::string> FileHandle::open(const std::filesystem::path& path,
                                                        Mode mode) {
  int fd = -1;
  do {
    fd = file_calls::open_private(path, mode == Mode::CreateNewPrivate);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  return FileHandle(fd);
}

FileHandle::FileHandle(FileHandle&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this check a self-move would close the descriptor and then keep its number, which the
  // system may hand out again.
  if (this != &other) {
    if (descriptor_ >= 0) file_calls::close(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  if (descriptor_ >= 0) file_calls::close(descriptor_);
}

std::expected<void, std::string> FileHandle::write_all(std::string_view bytes) {
  if (descriptor_ < 0) return std::unexpected(std::string("file is closed"));
  while (!bytes.empty()) {
    const long long written = file_calls::write_some(descriptor_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    // A short write moves the view forward: if 4 of 10 bytes went out, the next round offers the
    // remaining 6.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> FileHandle::sync() {
  if (descriptor_ < 0) return std::unexpected(std::string("file is closed"));
  if (file_calls::sync(descriptor_) != 0) return std::unexpected(system_error_text(errno));
  return {};
}

std::expected<void, std::string> FileHandle::close() {
  if (descriptor_ < 0) return {};
  // Given up before the call, so the destructor cannot close the same number again even when this
  // close fails.
  const int fd = std::exchange(descriptor_, -1);
  // Retrying close after EINTR could close a descriptor another thread just got; Linux has
  // released it already, so an interrupted close counts as closed.
  if (file_calls::close(fd) != 0 && errno != EINTR)
    return std::unexpected(system_error_text(errno));
  return {};
}

void sync_folder(const std::filesystem::path& folder) { file_calls::sync_folder(folder); }

}  // namespace corvane
