/*
 * Looks up icons by path in the embedded asset table and returns views of their bytes, not copies.
 * A missing icon becomes an empty span, which tray_png() passes on and window_icon_pngs() leaves
 * out.
 */
#include "platform/linux/base/embedded_icons.hpp"

#include <string>
#include <string_view>

#include "core/app_identity.hpp"
#include "icon_assets.hpp"

namespace corvane::linux_base {
namespace {

std::span<const unsigned char> icon_bytes(std::string_view path) {
  const EmbeddedAsset* asset = find_icon_assets(path);
  return asset != nullptr ? asset->bytes : std::span<const unsigned char>{};
}

}  // namespace

std::span<const unsigned char> tray_png() { return icon_bytes("tray-32.png"); }

std::vector<std::span<const unsigned char>> window_icon_pngs() {
  std::vector<std::span<const unsigned char>> pngs;
  for (const char* size : {"16", "24", "32", "48", "64", "128", "256"}) {
    // For "16" the path begins hicolor/16x16/apps/.
    const auto png = icon_bytes(std::string("hicolor/") + size + "x" + size + "/apps/" +
                                std::string(kAppIdentifier) + ".png");
    if (!png.empty()) pngs.push_back(png);
  }
  return pngs;
}

}  // namespace corvane::linux_base
