// The web views' profile folder. One browser profile serves one running copy: the same user
// signed in twice at once (two remote sessions) runs two copies, and the second could not start
// its web views on the first one's profile. So a copy claims the usual folder, and when another
// session's copy holds it, a folder of its own session.
#pragma once

#include <windows.h>

#include <expected>
#include <filesystem>
#include <string>

namespace corvane::win {

class ProfileClaim {
 public:
  ProfileClaim(std::filesystem::path folder, HANDLE lock)
      : folder_(std::move(folder)), lock_(lock) {}
  ProfileClaim(ProfileClaim&& other) noexcept;
  ProfileClaim& operator=(ProfileClaim&&) = delete;
  ProfileClaim(const ProfileClaim&) = delete;
  ~ProfileClaim();  // lets the folder go for the next copy

  const std::filesystem::path& folder() const { return folder_; }

 private:
  std::filesystem::path folder_;
  HANDLE lock_;
};

// Claims base/"webview", or base/"webview-session-N" (N: this process's session) while another
// copy holds the first, for as long as the claim lives.
std::expected<ProfileClaim, std::string> claim_webview_profile(const std::filesystem::path& base);

}  // namespace corvane::win
