/*
 * Wraps C runtime descriptors in a move-only owner, with small per-platform functions hiding the
 * differences between POSIX and Windows. open() picks the flags for the mode, write_all() loops
 * until the bytes are gone, and sync() and close() report late errors as text. A descriptor of -1
 * marks a closed or moved-from handle, and the methods test for it before touching the system.
 */
#include "core/file_handle.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <utility>

#ifdef _WIN32
#include <io.h>
#else
#include <unistd.h>
#endif

namespace corvane {

namespace {

std::string system_error_text(int error) { return std::strerror(error); }

#ifdef _WIN32
int open_file(const std::filesystem::path& path, int flags) {
  // Binary mode stops the runtime from turning "\n" into "\r\n", and the no-inherit flag keeps the
  // descriptor out of child processes, as O_CLOEXEC does in the POSIX branch.
  return ::_wopen(path.c_str(), flags | _O_BINARY | _O_NOINHERIT, _S_IREAD | _S_IWRITE);
}
long long write_some(int fd, const char* data, std::size_t size) {
  // The Windows C runtime takes an unsigned int; a piece is capped well below it.
  constexpr std::size_t kMaxPiece = 1U << 30;
  // The loop in write_all() sends the rest: 3 GiB takes at least three calls.
  return ::_write(fd, data, static_cast<unsigned>(size < kMaxPiece ? size : kMaxPiece));
}
int sync_file(int fd) { return ::_commit(fd); }
int close_file(int fd) { return ::_close(fd); }
constexpr int kCreateNewFlags = _O_WRONLY | _O_CREAT | _O_EXCL;
constexpr int kAppendFlags = _O_WRONLY | _O_CREAT | _O_APPEND;
#else
int open_file(const std::filesystem::path& path, int flags) {
  // 0600 from the first byte on: the store holds the invite code.
  return ::open(path.c_str(), flags | O_CLOEXEC, S_IRUSR | S_IWUSR);
}
long long write_some(int fd, const char* data, std::size_t size) { return ::write(fd, data, size); }
int sync_file(int fd) { return ::fsync(fd); }
int close_file(int fd) { return ::close(fd); }
constexpr int kCreateNewFlags = O_WRONLY | O_CREAT | O_EXCL;
constexpr int kAppendFlags = O_WRONLY | O_CREAT | O_APPEND;
#endif

}  // namespace

std::expected<FileHandle, std::string> FileHandle::open(const std::filesystem::path& path,
                                                        Mode mode) {
  // The exclusive flag makes creation fail if the name exists; append mode opens an existing file
  // and keeps its content.
  const int flags = mode == Mode::CreateNewPrivate ? kCreateNewFlags : kAppendFlags;
  int fd = -1;
  do {
    fd = open_file(path, flags);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return std::unexpected(system_error_text(errno));
  return FileHandle(fd);
}

// Leaves -1 in the source, so its destructor doesn't close the descriptor that now belongs here.
FileHandle::FileHandle(FileHandle&& other) noexcept
    : descriptor_(std::exchange(other.descriptor_, -1)) {}

FileHandle& FileHandle::operator=(FileHandle&& other) noexcept {
  // Without this test a self-move would close the descriptor and then go on holding its number.
  if (this != &other) {
    if (descriptor_ >= 0) close_file(descriptor_);
    descriptor_ = std::exchange(other.descriptor_, -1);
  }
  return *this;
}

FileHandle::~FileHandle() {
  // A close error is lost here; callers who need it call close() first.
  if (descriptor_ >= 0) close_file(descriptor_);
}

std::expected<void, std::string> FileHandle::write_all(std::string_view bytes) {
  if (descriptor_ < 0) return std::unexpected(std::string("file is closed"));
  while (!bytes.empty()) {
    const long long written = write_some(descriptor_, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(system_error_text(errno));
    }
    // After a short write the loop goes on with the remainder: 100 of 300 bytes written leaves
    // 200.
    bytes.remove_prefix(static_cast<std::size_t>(written));
  }
  return {};
}

std::expected<void, std::string> FileHandle::sync() {
  if (descriptor_ < 0) return std::unexpected(std::string("file is closed"));
  if (sync_file(descriptor_) != 0) return std::unexpected(system_error_text(errno));
  return {};
}

std::expected<void, std::string> FileHandle::close() {
  // Closing twice counts as success.
  if (descriptor_ < 0) return {};
  // Gives up the descriptor before the call, so even after a failed close the destructor won't
  // close that number again.
  const int fd = std::exchange(descriptor_, -1);
  // Retrying close after EINTR could close a descriptor another thread just got; Linux has
  // released it already, so an interrupted close counts as closed.
  if (close_file(fd) != 0 && errno != EINTR) return std::unexpected(system_error_text(errno));
  return {};
}

void sync_folder(const std::filesystem::path& folder) {
#ifdef _WIN32
  (void)folder;  // NTFS journals the rename itself; a folder cannot be opened this way
#else
  // Syncing the folder itself is what puts the renamed directory entry on disk; syncing the file
  // covers its data.
  const int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
#endif
}

}  // namespace corvane
