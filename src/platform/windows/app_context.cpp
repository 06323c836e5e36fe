#include "platform/windows/app_context.hpp"

#include <windows.h>

namespace corvane::win {

const EmbeddedAsset* AppContext::find_page_file(std::string_view path) const {
  for (const EmbeddedAsset& asset : page) {
    if (asset.path == path) return &asset;
  }
  return nullptr;
}

std::expected<AppContext, std::string> build_app_context() {
  AppContext context{ui_assets()};
  if (context.find_page_file("index.html") == nullptr) {
    return std::unexpected("the embedded page has no index.html");
  }
  // The windows and the tray load the main icon by this number.
  if (FindResourceW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(32512), RT_GROUP_ICON) == nullptr) {
    return std::unexpected("the executable has no main icon");
  }
  return context;
}

std::expected<AppContext, ContextThreadError> build_app_context_on_thread() {
  return build_on_own_thread<AppContext>(&build_app_context);
}

}  // namespace corvane::win
