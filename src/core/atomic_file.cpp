/*
 * Replaces a file's content by writing a complete sibling and renaming it over the target, and
 * sweeps up siblings that an interrupted run left behind. The sibling sits in the target's own
 * folder because a rename cannot carry a file across file systems. Writer and sweep share the
 * infix and the decimal number after it, so a change to the name's shape must reach both. The
 * writer returns its errors as text, while the sweep reports nothing.
 */
#include "core/atomic_file.hpp"

#include <atomic>
#include <cstdint>
#include <random>
#include <system_error>

#include "core/file_handle.hpp"
#include "core/private_folders.hpp"

namespace corvane {

namespace {

constexpr std::string_view kTemporaryInfix = ".tmp-";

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
  temp += std::string(kTemporaryInfix) + std::to_string(number);
  return temp;
}

std::expected<void, std::string> write_durably(const std::filesystem::path& path,
                                               std::string_view bytes) {
  auto file = FileHandle::open(path, FileHandle::Mode::CreateNewPrivate);
  if (!file) return std::unexpected(file.error());
  if (auto written = file->write_all(bytes); !written) return written;
  if (auto synced = file->sync(); !synced) return synced;
  // Closed by hand because the destructor drops the result of its own close, and a late write
  // error has to stop the rename.
  return file->close();
}

}  // namespace

std::expected<void, std::string> replace_file_atomically(const std::filesystem::path& target,
                                                         std::string_view bytes) {
  const std::filesystem::path folder = target.parent_path();
  std::error_code error;
  if (!folder.empty()) {
    if (auto made = create_private_folders(folder); !made) {
      return std::unexpected("could not create the folder: " + made.error().message());
    }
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
  // A bare name such as a.json has an empty parent path, so the current folder is the one to
  // flush.
  sync_folder(folder.empty() ? std::filesystem::path(".") : folder);
  return {};
}

void remove_abandoned_temporaries(const std::filesystem::path& target,
                                  std::filesystem::file_time_type::duration idle) {
  const std::string prefix = target.filename().string() + std::string(kTemporaryInfix);
  std::error_code error;
  const auto now = std::filesystem::file_time_type::clock::now();
  std::filesystem::directory_iterator entries(
      target.parent_path().empty() ? std::filesystem::path(".") : target.parent_path(), error);
  if (error) return;
  for (const auto& entry : entries) {
    const std::string name = entry.path().filename().string();
    // For the target a.json, a.json.tmp-42 goes on to the age check, while a.json.tmp- and
    // a.json.tmp-4x are left alone.
    if (!name.starts_with(prefix) || name.size() == prefix.size() ||
        name.find_first_not_of("0123456789", prefix.size()) != std::string::npos)
      continue;
    if (!entry.is_regular_file(error) || error) continue;
    const auto changed = entry.last_write_time(error);
    // A file stamped later than now gives a negative age, which counts as recent for a positive
    // idle time, so it stays.
    if (error || now - changed < idle) continue;
    std::filesystem::remove(entry.path(), error);
  }
}

}  // namespace corvane
