// Who the application is: the identifier names the per-user data and log folders and the
// single-instance key on every platform; the product name titles the popup and is the tray
// tooltip.
#pragma once

#include <string_view>

namespace corvane {

inline constexpr std::string_view kAppIdentifier = "com.corvane.desktop";
inline constexpr std::string_view kProductName = "누리결";

}  // namespace corvane
