/*
 * Maps the descriptor calls onto POSIX, leaving errno as the system set it and retries after a
 * signal to the caller.
 */
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/file_handle_calls.hpp"

namespace corvane::file_calls {

int open_private(const std::filesystem::path& path, bool create_new) {
  const int flags = create_new ? O_WRONLY | O_CREAT | O_EXCL : O_WRONLY | O_CREAT | O_APPEND;
  // 0600 from the first byte on: the store holds the invite code.
  return ::open(path.c_str(), flags | O_CLOEXEC, S_IRUSR | S_IWUSR);
}

long long write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }

int sync(int fd) { return ::fsync(fd); }

int close(int fd) { return ::close(fd); }

void sync_folder(const std::filesystem::path& folder) {
  // Folders cannot be opened for writing, but a read-only descriptor is enough for fsync to flush
  // the folder's entries.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace corvane::file_calls
