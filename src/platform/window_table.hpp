// The two windows as both systems build them: one description, read by the Linux page host and
// the Windows shell alike, so a size or a title is changed in one place.
#pragma once

#include <string_view>

#include "platform/desktop.hpp"

namespace corvane {

struct WindowConfig {
  WindowLabel label;
  std::string_view title;  // UTF-8
  int width;               // logical pixels
  int height;
  int min_width;  // 0: no minimum
  int min_height;
  bool resizable;
  bool decorated;     // frame and title bar
  bool transparent;   // RGBA visual and a see-through page background
  int corner_radius;  // logical pixels: the page's panel corners (--radius in style.css)
  bool always_on_top;
  bool in_taskbar;
  bool centred;
};

// Kept by hand: the two windows' fields in the same order and shape, to be read side by side.
// clang-format off
inline constexpr WindowConfig kPopupWindow{
    .label = WindowLabel::Popup, .title = "누리결", .width = 460, .height = 300,
    .min_width = 0, .min_height = 0, .resizable = false, .decorated = false,
    .transparent = true, .corner_radius = 12, .always_on_top = true, .in_taskbar = false,
    .centred = false};

inline constexpr WindowConfig kSettingsWindow{
    .label = WindowLabel::Settings, .title = "누리결 설정", .width = 540, .height = 720,
    .min_width = 480, .min_height = 500, .resizable = true, .decorated = true,
    .transparent = false, .corner_radius = 0, .always_on_top = false, .in_taskbar = true,
    .centred = true};
// clang-format on

}  // namespace corvane
