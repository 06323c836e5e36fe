// The private URI scheme the pages are served from: corvane://app/<path>, answered from the
// assets embedded in the executable. Registered secure and CORS-enabled so ES modules and module
// workers load from it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <webkit2/webkit2.h>

#include "ui_assets.hpp"

namespace corvane::linux_pages {

inline constexpr std::string_view kAppScheme = "corvane";
inline constexpr std::string_view kAppOrigin = "corvane://app";
inline constexpr std::string_view kAppPageUri = "corvane://app/index.html";

// The asset path a corvane:// URI names ("index.html" for corvane://app/index.html), or nothing
// when the URI is not ours (another scheme or host, a path that climbs out with "..").
std::optional<std::string> asset_path_of_uri(std::string_view uri);

// Whether uri belongs to the app's own origin; everything else is refused as a navigation
// target and as a source of bridge messages.
bool is_app_uri(std::string_view uri);

// Registers the scheme on context, serving the pages embedded in the program.
void register_app_scheme(WebKitWebContext* context);

}  // namespace corvane::linux_pages
