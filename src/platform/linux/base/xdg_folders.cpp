// The per-user folders on Linux, after the XDG Base Directory rules: settings are
// configuration ($XDG_CONFIG_HOME), the diagnostics log is state ($XDG_STATE_HOME).
#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "core/app_identity.hpp"
#include "platform/app_folders.hpp"
#include "platform/linux/base/app_folders.hpp"

namespace corvane::linux_base {

namespace {

std::expected<std::filesystem::path, std::string> home_folder() {
  const char* home = std::getenv("HOME");
  if (home != nullptr && home[0] == '/') return std::filesystem::path(home);
  // No usable $HOME (a service started with a bare environment): ask the user database.
  long size_hint = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size_hint > 0 ? static_cast<std::size_t>(size_hint) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) == 0 &&
      found != nullptr && found->pw_dir != nullptr && found->pw_dir[0] == '/') {
    return std::filesystem::path(found->pw_dir);
  }
  return std::unexpected(std::string("사용자 폴더를 찾을 수 없어요."));
}

}  // namespace

std::expected<std::filesystem::path, std::string> xdg_base_folder(
    const char* variable, const std::filesystem::path& default_under_home) {
  const char* value = std::getenv(variable);
  // The rules say a relative path is invalid and must be ignored, and empty means unset.
  if (value != nullptr && value[0] == '/') return std::filesystem::path(value);
  auto home = home_folder();
  if (!home) return std::unexpected(home.error());
  return *home / default_under_home;
}

}  // namespace corvane::linux_base

namespace corvane {

using linux_base::xdg_base_folder;

std::expected<std::filesystem::path, std::string> app_data_folder() {
  auto base = xdg_base_folder("XDG_CONFIG_HOME", ".config");
  if (!base) return base;
  return *base / kAppIdentifier;
}

std::expected<std::filesystem::path, std::string> app_log_folder() {
  auto base = xdg_base_folder("XDG_STATE_HOME", std::filesystem::path(".local") / "state");
  if (!base) return base;
  return *base / kAppIdentifier / "logs";
}

}  // namespace corvane
