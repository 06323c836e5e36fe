#include "core/page_assets.hpp"

namespace corvane {

std::optional<std::string> page_asset_path(std::string_view uri, std::string_view origin) {
  if (!uri.starts_with(origin) || uri.substr(origin.size(), 1) != "/") return std::nullopt;
  std::string_view path = uri.substr(origin.size() + 1);
  // Query and fragment never name a different file.
  if (const auto cut = path.find_first_of("?#"); cut != std::string_view::npos) {
    path = path.substr(0, cut);
  }
  if (path.empty()) return std::string("index.html");
  // Assets have plain names; anything escaped or climbing is not one of them.
  if (path.find('%') != std::string_view::npos || path.find('\\') != std::string_view::npos) {
    return std::nullopt;
  }
  std::string_view rest = path;
  while (!rest.empty()) {
    const auto slash = rest.find('/');
    const std::string_view segment = rest.substr(0, slash);
    if (segment.empty() || segment == "." || segment == "..") return std::nullopt;
    if (slash == std::string_view::npos) break;
    rest = rest.substr(slash + 1);
    if (rest.empty()) return std::nullopt;  // a trailing slash names a folder, not an asset
  }
  return std::string(path);
}

std::vector<std::pair<std::string, std::string>> page_asset_headers(std::string_view content_type) {
  return {
      // Both engines read the type from the headers once any are given.
      {"Content-Type", std::string(content_type)},
      // Nothing is worth caching across runs, and a stale copy must never outlive an update.
      {"Cache-Control", "no-store"},
      {"X-Content-Type-Options", "nosniff"},
  };
}

}  // namespace corvane
