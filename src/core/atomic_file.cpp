#include "core/atomic_file.hpp"

#include <atomic>
#include <cstdint>
#include <random>
#include <system_error>

#include "core/file_handle.hpp"

namespace corvane {

namespace {

std::filesystem::path temporary_path_beside(const std::filesystem::path& target) {
  // Random per process and counted per call, so two writers (two stores of one folder, or a
  // second process) never pick the same name; O_EXCL catches the impossible case anyway.
  static const std::uint64_t process_salt = [] {
    std::random_device device;
    return (static_cast<std::uint64_t>(device()) << 32) ^ device();
  }();
  static std::atomic<std::uint64_t> counter{0};
  const std::uint64_t number = process_salt + counter.fetch_add(1, std::memory_order_relaxed);
  std::filesystem::path temp = target;
  temp += ".tmp-" + std::to_string(number);
  return temp;
}

std::expected<void, std::string> write_durably(const std::filesystem::path& path,
                                               std::string_view bytes) {
  auto file = FileHandle::open(path, FileHandle::Mode::CreateNewPrivate);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write_all(bytes); !written) return written;
  if (auto synced = file->sync(); !synced) return synced;
  return file->close();
}

}  // namespace

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                         std::string_view bytes) {
  const std::filesystem::path folder = target.parent_path();
  std::error_code error;
  if (!folder.empty()) {
    std::filesystem::create_directories(folder, error);
    if (error) return std::unexpected("could not create the folder: " + error.message());
  }

  const std::filesystem::path temp = temporary_path_beside(target);
  if (auto written = write_durably(temp, bytes); !written) {
    std::filesystem::remove(temp, error);
    return std::unexpected("could not write the file: " + written.error());
  }
  std::filesystem::rename(temp, target, error);
  if (error) {
    std::error_code ignored;
    std::filesystem::remove(temp, ignored);
    return std::unexpected("could not replace the file: " + error.message());
  }
  sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  return {};
}

}  // namespace corvane
