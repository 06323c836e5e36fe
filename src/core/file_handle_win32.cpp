#include <fcntl.h>
#include <io.h>
#include <sys/stat.h>

#include "core/file_handle_calls.hpp"

namespace corvane::file_calls {

int open_private(const std::filesystem::path& path, bool create_new) {
  const int flags = create_new ? _O_WRONLY | _O_CREAT | _O_EXCL : _O_WRONLY | _O_CREAT | _O_APPEND;
  return ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}

long long write_some(int fd, const char* data, std::size_t size) {
  // The Windows C runtime takes an unsigned int; a piece is capped well below it.
  constexpr std::size_t kMaxPiece = 1U << 30;
  return ::_write(fd, data, static_cast<unsigned>(size < kMaxPiece ? size : kMaxPiece));
}

int sync(int fd) { return ::_commit(fd); }

int close(int fd) { return ::_close(fd); }

void sync_folder(const std::filesystem::path& folder) {
  (void)folder;  // NTFS journals the rename itself; a folder cannot be opened this way
}

}  // namespace corvane::file_calls
