// Serving the pages from the assets embedded in the program, the same way on both systems: which
// asset a request's URI names, and the headers its answer carries.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// The asset path a URI of origin names ("index.html" for <origin>/ and <origin>/index.html), or
// nothing when the URI is not under origin or its path is not a plain asset name (escaped,
// climbing with "." or "..", a folder).
std::optional<std::string> page_asset_path(std::string_view uri, std::string_view origin);

// The answer's headers for an asset of this content type, in order.
std::vector<std::pair<std::string, std::string>> page_asset_headers(std::string_view content_type);

}  // namespace corvane
