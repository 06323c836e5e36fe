#include "core/diagnostics_log.hpp"

#include "core/file_handle.hpp"
#include "core/private_folders.hpp"

namespace corvane {

std::uint64_t whole_seconds_since_1970(std::chrono::system_clock::time_point time) {
  // system_clock counts from 1970 (guaranteed since C++20); floor so that a time just
  // before a second boundary never rounds up, and times before 1970 read as 0.
  const auto seconds = std::chrono::floor<std::chrono::seconds>(time.time_since_epoch()).count();
  return seconds < 0 ? 0 : static_cast<std::uint64_t>(seconds);
}

std::string diagnostics_line(std::uint64_t seconds, std::string_view message) {
  std::string line = std::to_string(seconds);
  line.reserve(line.size() + message.size() + 2);
  line.push_back(' ');
  line.append(message);
  line.push_back('\n');
  return line;
}

void append_diagnostics(const std::expected<std::filesystem::path, std::string>& log_folder,
                        std::string_view message, std::chrono::system_clock::time_point now) {
  if (!log_folder) return;
  (void)create_private_folders(*log_folder);  // a failure shows up as the open failing below
  auto file = FileHandle::open(*log_folder / kDiagnosticsFileName, FileHandle::Mode::AppendPrivate);
  if (!file) return;
  // One write call per line: with O_APPEND, lines from concurrent grabs and pastes never
  // interleave inside each other.
  (void)file->write_all(diagnostics_line(whole_seconds_since_1970(now), message));
}

}  // namespace corvane
