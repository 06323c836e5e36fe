// The application context: what the program carries inside itself, put together once at
// start-up before the windows and the application are built. The page and the tray's fallback
// image are embedded in the executable's data; the main icon is one of its resources.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <string_view>

#include "ui_assets.hpp"

namespace corvane::win {

struct AppContext {
  std::span<const unsigned char> tray_png;  // 32 x 32 RGBA, for a program without a main icon

  // The page's file at path, or nullptr.
  const EmbeddedAsset* find_page_file(std::string_view path) const;
};

// Fails when the page has no index.html or the tray image is missing, which only a broken build can
// cause. A missing main icon is no failure: the tray then shows the fallback image. Two lookups in
// static tables, so any thread's stack is deep enough.
std::expected<AppContext, std::string> build_app_context();

}  // namespace corvane::win
