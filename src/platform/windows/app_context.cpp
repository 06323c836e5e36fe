/*
 * Looks up the embedded page and tray image, and refuses to build a context unless both are there.
 */
#include "platform/windows/app_context.hpp"

#include "icon_assets.hpp"

namespace corvane::win {

const EmbeddedAsset* AppContext::find_page_file(std::string_view path) const {
  return find_ui_assets(path);
}

std::expected<AppContext, std::string> build_app_context() {
  AppContext context{};
  if (context.find_page_file("index.html") == nullptr) {
    return std::unexpected("the embedded page has no index.html");
  }
  const EmbeddedAsset* tray_png = find_icon_assets("tray-32.png");
  if (tray_png == nullptr || tray_png->bytes.empty()) {
    return std::unexpected("the tray image is not embedded");
  }
  // The span only refers to the embedded bytes, so copying the context does not copy the image.
  context.tray_png = tray_png->bytes;
  return context;
}

}  // namespace corvane::win
