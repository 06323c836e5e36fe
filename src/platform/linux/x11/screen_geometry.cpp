#include "platform/linux/x11/screen_geometry.hpp"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>

namespace corvane::x11 {

std::optional<Rect> intersect(const Rect& a, const Rect& b) {
  // 64-bit edges: a rectangle far out on an axis must not wrap around into an overlap.
  const std::int64_t left = std::max<std::int64_t>(a.x, b.x);
  const std::int64_t top = std::max<std::int64_t>(a.y, b.y);
  const std::int64_t right = std::min(std::int64_t{a.x} + a.width, std::int64_t{b.x} + b.width);
  const std::int64_t bottom = std::min(std::int64_t{a.y} + a.height, std::int64_t{b.y} + b.height);
  if (right <= left || bottom <= top) return std::nullopt;
  return Rect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right - left),
              static_cast<int>(bottom - top)};
}

std::optional<std::size_t> monitor_index_at(const std::vector<MonitorRect>& monitors, Point point) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    const Rect& r = monitors[i].bounds;
    if (point.x >= r.x && std::int64_t{point.x} < std::int64_t{r.x} + r.width && point.y >= r.y &&
        std::int64_t{point.y} < std::int64_t{r.y} + r.height) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::size_t> primary_index(const std::vector<MonitorRect>& monitors) {
  for (std::size_t i = 0; i < monitors.size(); ++i) {
    if (monitors[i].primary) return i;
  }
  if (monitors.empty()) return std::nullopt;
  return 0;
}

std::optional<Rect> desktop_workarea(const std::vector<unsigned long>& items,
                                     unsigned long desktop) {
  // The property is another client's word: a desktop past its end or a value beyond int is
  // treated as no work area at all rather than trusted.
  if (desktop >= items.size() / 4) return std::nullopt;
  const auto* area = &items[desktop * 4];
  for (int i = 0; i < 4; ++i) {
    if (area[i] > static_cast<unsigned long>(INT_MAX)) return std::nullopt;
  }
  return Rect{static_cast<int>(area[0]), static_cast<int>(area[1]), static_cast<int>(area[2]),
              static_cast<int>(area[3])};
}

Rect monitor_workarea(const Rect& monitor, const std::optional<Rect>& desktop_area) {
  if (!desktop_area) return monitor;
  return intersect(monitor, *desktop_area).value_or(monitor);
}

int scale_from_gdk_scale(const char* value) {
  if (value == nullptr) return 1;
  errno = 0;
  // strtol, like GTK's atol: leading blanks and sign allowed, stops at the first non-digit.
  const long parsed = std::strtol(value, nullptr, 10);
  if (errno == ERANGE || parsed < 1 || parsed > INT_MAX) return 1;
  return static_cast<int>(parsed);
}

}  // namespace corvane::x11
