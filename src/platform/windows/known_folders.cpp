// The per-user folders: settings roam with the user, the diagnostics log stays on the machine.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "core/app_identity.hpp"
#include "platform/app_folders.hpp"

namespace corvane {
namespace {

std::expected<std::filesystem::path, std::string> known_folder(const KNOWNFOLDERID& id,
                                                               const char* what) {
  PWSTR path = nullptr;
  const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
  // The buffer is ours to free even when the call fails.
  std::filesystem::path folder = SUCCEEDED(result) && path != nullptr ? path : L"";
  CoTaskMemFree(path);
  if (!SUCCEEDED(result) || folder.empty()) {
    return std::unexpected(std::string("cannot resolve the ") + what + " folder");
  }
  return folder;
}

}  // namespace

std::expected<std::filesystem::path, std::string> app_data_folder() {
  auto roaming = known_folder(FOLDERID_RoamingAppData, "roaming application data");
  if (!roaming) return roaming;
  return *roaming / kAppIdentifier;
}

std::expected<std::filesystem::path, std::string> app_log_folder() {
  auto local = known_folder(FOLDERID_LocalAppData, "local application data");
  if (!local) return local;
  return *local / kAppIdentifier / L"logs";
}

}  // namespace corvane
