// Where the popup opens: next to the pointer, inside the monitor's work area when it fits.
#pragma once

#include "platform/desktop.hpp"

namespace corvane {

inline constexpr int kPopupLogicalWidth = 460;
inline constexpr int kPopupLogicalHeight = 300;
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

// Pure: sizes are 460 × 300 logical pixels rounded half away from zero, the offset 12 logical
// pixels truncated; below the pointer when it fits, otherwise above; clamped so the left and top
// edges stay inside the work area.
PopupPlacement place_popup(Point pointer, const Monitor& monitor);

}  // namespace corvane
