#include "core/settings_file_reader.hpp"

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iterator>
#include <system_error>

#include "core/json_nesting.hpp"

namespace corvane {

namespace {

std::expected<std::string, std::string> read_whole_file(const std::filesystem::path& file) {
  errno = 0;
  std::ifstream in(file, std::ios::binary);
  if (!in) {
    const int error = errno;
    return std::unexpected(error != 0 ? std::string(std::strerror(error))
                                      : std::string("cannot open"));
  }
  std::string bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return std::unexpected(std::string("read error"));
  return bytes;
}

// The parsed object, or nothing when the bytes are not one JSON object we can keep.
std::optional<nlohmann::json> parse_settings_object(const std::string& bytes) {
  bool too_deep = false;
  const nlohmann::json::parser_callback_t guard =
      [&too_deep](int depth, nlohmann::json::parse_event_t, nlohmann::json&) {
        if (static_cast<std::size_t>(depth) > kMaxSettingsNesting) too_deep = true;
        return !too_deep;  // stop building once too deep; the result is thrown away then
      };
  nlohmann::json parsed =
      nlohmann::json::parse(bytes, guard, /*allow_exceptions=*/false, /*ignore_comments=*/false);
  if (too_deep || parsed.is_discarded() || !parsed.is_object()) return std::nullopt;
  return parsed;
}

std::filesystem::path corrupt_name(const std::filesystem::path& file, int number) {
  std::filesystem::path name = file;
  name += ".corrupt";
  if (number > 0) name += "." + std::to_string(number);
  return name;
}

}  // namespace

std::expected<std::filesystem::path, std::string> move_aside_corrupt_file(
    const std::filesystem::path& file) {
  // A thousand kept copies means something keeps breaking the file; stop rather than scan on.
  constexpr int kMaxCorruptCopies = 1000;
  for (int number = 0; number < kMaxCorruptCopies; ++number) {
    const std::filesystem::path candidate = corrupt_name(file, number);
    std::error_code error;
    // A hard link claims the name atomically (it fails when the name exists), so an older
    // .corrupt file is never replaced, even by a racing second process.
    std::filesystem::create_hard_link(file, candidate, error);
    if (!error) {
      std::filesystem::remove(file, error);
      if (error) return std::unexpected(error.message());
      return candidate;
    }
    if (error == std::errc::file_exists) continue;
    // Folders without hard links (FAT, some network shares): check, then rename.
    if (std::filesystem::exists(candidate, error)) continue;
    std::filesystem::rename(file, candidate, error);
    if (error) return std::unexpected(error.message());
    return candidate;
  }
  return std::unexpected(std::string("too many corrupt copies"));
}

std::expected<LoadedSettings, std::string> load_settings_file(const std::filesystem::path& file) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(file, error);
  if (status.type() == std::filesystem::file_type::not_found) return LoadedSettings{};
  if (error) return std::unexpected("설정 파일을 읽을 수 없어요 (" + error.message() + ").");
  if (std::filesystem::is_directory(status)) {
    return std::unexpected(std::string("설정 파일 자리에 폴더가 있어요."));
  }

  auto bytes = read_whole_file(file);
  if (!bytes) return std::unexpected("설정 파일을 읽을 수 없어요 (" + bytes.error() + ").");

  if (auto object = parse_settings_object(*bytes)) {
    return LoadedSettings{.object = std::move(*object), .moved_aside_to = {}};
  }
  auto moved = move_aside_corrupt_file(file);
  if (!moved) {
    // Starting empty now would overwrite the broken file at the first save.
    return std::unexpected("망가진 설정 파일을 옮겨 둘 수 없어요 (" + moved.error() + ").");
  }
  return LoadedSettings{.object = nlohmann::json::object(), .moved_aside_to = *moved};
}

}  // namespace corvane
