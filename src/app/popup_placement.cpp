#include "app/popup_placement.hpp"

#include <algorithm>
#include <cmath>

namespace corvane {

PopupPlacement place_popup(Point pointer, const Monitor& monitor) {
  const double scale = monitor.scale;
  // std::lround rounds halves away from zero, as the size rule asks.
  const int width = static_cast<int>(std::lround(kPopupLogicalWidth * scale));
  const int height = static_cast<int>(std::lround(kPopupLogicalHeight * scale));
  const int offset = static_cast<int>(std::trunc(kPopupLogicalOffset * scale));
  const Rect& area = monitor.work_area;
  // 64-bit so that extreme coordinates from a confused display server cannot overflow.
  const long long right_limit = static_cast<long long>(area.x) + area.width - width;
  const long long bottom_limit = static_cast<long long>(area.y) + area.height - height;

  long long x = static_cast<long long>(pointer.x) + offset;
  x = std::min(x, right_limit);
  x = std::max(x, static_cast<long long>(area.x));

  long long y = 0;
  if (static_cast<long long>(pointer.y) + offset + height <=
      static_cast<long long>(area.y) + area.height) {
    y = static_cast<long long>(pointer.y) + offset;
  } else {
    y = static_cast<long long>(pointer.y) - offset - height;
  }
  y = std::min(y, bottom_limit);
  y = std::max(y, static_cast<long long>(area.y));

  return PopupPlacement{Point{static_cast<int>(x), static_cast<int>(y)}, width, height};
}

}  // namespace corvane
