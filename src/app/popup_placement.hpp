// Where the popup opens: next to the pointer, inside the monitor's work area when it fits.
#pragma once

#include "platform/desktop.hpp"
#include "platform/window_table.hpp"

namespace corvane {

// The size both systems give the popup window, read from the one window table.
inline constexpr int kPopupLogicalWidth = kPopupWindow.width;
inline constexpr int kPopupLogicalHeight = kPopupWindow.height;
inline constexpr int kPopupLogicalOffset = 12;  // gap between the pointer and the popup

struct PopupPlacement {
  Point position;  // physical pixels
  int width = 0;   // physical pixels
  int height = 0;

  bool operator==(const PopupPlacement& other) const {
    return position.x == other.position.x && position.y == other.position.y &&
           width == other.width && height == other.height;
  }
};

// Pure: sizes are the popup window's logical pixels rounded half away from zero, the offset 12
// logical pixels truncated; below the pointer when it fits, otherwise above; clamped so the left
// and top edges stay inside the work area.
PopupPlacement place_popup(Point pointer, const Monitor& monitor);

}  // namespace corvane
