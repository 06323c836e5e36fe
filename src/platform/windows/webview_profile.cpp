#include "platform/windows/webview_profile.hpp"

#include <system_error>
#include <utility>

namespace corvane::win {
namespace {

// The claim is a lock file beside the folder, opened without sharing: the system lets it go
// when the process ends however it ends, so a crashed copy never leaves its profile taken.
HANDLE lock_folder(const std::filesystem::path& folder) {
  const std::filesystem::path lock = folder.wstring() + L".lock";
  return CreateFileW(lock.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace

ProfileClaim::ProfileClaim(ProfileClaim&& other) noexcept
    : folder_(std::move(other.folder_)), lock_(std::exchange(other.lock_, INVALID_HANDLE_VALUE)) {}

ProfileClaim::~ProfileClaim() {
  if (lock_ != INVALID_HANDLE_VALUE) CloseHandle(lock_);
}

std::expected<ProfileClaim, std::string> claim_webview_profile(const std::filesystem::path& base) {
  std::error_code error;
  std::filesystem::create_directories(base, error);
  if (error) return std::unexpected("the web view folder cannot be made: " + error.message());

  DWORD session = 0;
  ProcessIdToSessionId(GetCurrentProcessId(), &session);
  for (const std::filesystem::path& folder :
       {base / L"webview", base / (L"webview-session-" + std::to_wstring(session))}) {
    const HANDLE lock = lock_folder(folder);
    if (lock != INVALID_HANDLE_VALUE) return ProfileClaim(folder, lock);
    if (GetLastError() != ERROR_SHARING_VIOLATION) {
      return std::unexpected("the web view folder cannot be claimed (error " +
                             std::to_string(GetLastError()) + ")");
    }
  }
  return std::unexpected("another copy in this session already holds the web view folder");
}

}  // namespace corvane::win
