// A thin owner of an open file, in the C runtime's descriptor API that both Linux and the
// Windows C runtime offer, so the store and the log can create files with the rights they
// need and write them in one call. Only the two writers below use it.
#pragma once

#include <expected>
#include <filesystem>
#include <string>
#include <string_view>

namespace corvane {

class FileHandle {
 public:
  enum class Mode {
    CreateNewPrivate,  // must not exist yet; created readable and writable by its owner only
    AppendPrivate,     // appended to; created owner-only when missing
  };
  static std::expected<FileHandle, std::string> open(const std::filesystem::path& path, Mode mode);

  FileHandle(FileHandle&& other) noexcept;
  FileHandle& operator=(FileHandle&& other) noexcept;
  FileHandle(const FileHandle&) = delete;
  FileHandle& operator=(const FileHandle&) = delete;
  ~FileHandle();

  // Writes every byte (retrying short writes and interruptions).
  std::expected<void, std::string> write_all(std::string_view bytes);
  // Hands the data to the disk before it is renamed into place.
  std::expected<void, std::string> sync();
  // Closes now and reports what the close found (late write errors show up here).
  std::expected<void, std::string> close();

 private:
  explicit FileHandle(int descriptor) : descriptor_(descriptor) {}
  int descriptor_ = -1;
};

// Best-effort: makes a rename inside folder survive a power cut. Silent where unsupported.
void sync_folder(const std::filesystem::path& folder);

}  // namespace corvane
