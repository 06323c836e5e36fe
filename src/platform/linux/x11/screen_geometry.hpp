// The arithmetic behind X11Screen, kept free of Xlib so it can be checked on its own: which
// monitor holds a point, which one is primary, a monitor's work area and the scale factor.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "platform/desktop.hpp"

namespace corvane::x11 {

// A monitor as the server lists it, in physical pixels.
struct MonitorRect {
  Rect bounds;
  bool primary = false;
};

// The common part of two rectangles, or nothing when they do not overlap.
std::optional<Rect> intersect(const Rect& a, const Rect& b);

// The first listed monitor holding the point (right and bottom edges excluded); nothing when
// the point is off every monitor.
std::optional<std::size_t> monitor_index_at(const std::vector<MonitorRect>& monitors, Point point);

// The flagged primary monitor, else the first listed (servers without the flag, Xvfb among
// them, list the main one first); nothing for an empty list.
std::optional<std::size_t> primary_index(const std::vector<MonitorRect>& monitors);

// One desktop's rectangle from the items of _NET_WORKAREA (x, y, width, height per desktop);
// nothing when the list is too short for that desktop or a value does not fit a rectangle.
std::optional<Rect> desktop_workarea(const std::vector<unsigned long>& items,
                                     unsigned long desktop);

// The monitor less what panels take: its rectangle cut to the desktop's work area. Without a
// work area, or one that misses the monitor entirely, the whole monitor.
Rect monitor_workarea(const Rect& monitor, const std::optional<Rect>& desktop_area);

// Physical pixels per logical pixel from GDK_SCALE (nullptr when unset), read the way GTK reads
// it: the leading integer, and 1 for anything below 1 or not a number.
int scale_from_gdk_scale(const char* value);

}  // namespace corvane::x11
