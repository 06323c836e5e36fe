// The application identifier: names the per-user data and log folders on every platform.
#pragma once

#include <string_view>

namespace corvane {

inline constexpr std::string_view kAppIdentifier = "com.corvane.desktop";

}  // namespace corvane
