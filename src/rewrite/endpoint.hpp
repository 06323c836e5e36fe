// Where the rewrite service is: the built-in origin, or CORVANE_SERVER_URL taken exactly as set.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

// The service's own origin: HTTPS, no path, no trailing slash.
inline constexpr std::string_view kDefaultServiceBaseUrl = "https://api.corvane.app";
inline constexpr std::string_view kServerUrlVariable = "CORVANE_SERVER_URL";
inline constexpr std::string_view kRewritePath = "/api/rewrite";

// The endpoint for a given value of the variable (nothing = unset). The value is used as written:
// not trimmed, not checked for emptiness, a trailing slash kept. A value that is not valid UTF-8
// falls back to the default.
std::string endpoint_for(std::optional<std::string_view> server_url_variable);

// Reads the variable anew on every call.
std::string resolve_endpoint();

}  // namespace corvane
