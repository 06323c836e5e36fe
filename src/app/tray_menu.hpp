// The tray icon's menu and what its entries do.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/app_identity.hpp"
#include "platform/desktop.hpp"

namespace corvane {

inline constexpr std::string_view kTrayOpenId = "open";
inline constexpr std::string_view kTraySettingsId = "settings";
inline constexpr std::string_view kTrayPauseId = "pause";
inline constexpr std::string_view kTrayQuitId = "quit";

// Top to bottom: open, settings, pause (check item, ticked when paused), separator, quit.
std::vector<TrayItem> tray_menu_items(bool paused = false);

struct TrayActions {
  std::function<void()> open_popup_for_typing;
  std::function<void()> show_settings;
  std::function<void(bool paused)> set_shortcut_paused;
  std::function<void()> quit;
};

// The callbacks the shell calls; every error inside them is dropped.
TrayCallbacks make_tray_callbacks(TrayActions actions);

}  // namespace corvane
