// The icons the build carries inside both programs: the tray's image (the backend's) and the
// theme-size window icons (the page host's windows, and the backend's tray item). Lookups in a
// static table of eight entries, so any thread may call them.
#pragma once

#include <span>
#include <vector>

namespace corvane::linux_base {

// The 32 px tray image; empty only when a broken build left it out.
std::span<const unsigned char> tray_png();

// The embedded PNGs of the theme-size window icons (16 to 256 px), smallest first.
std::vector<std::span<const unsigned char>> window_icon_pngs();

}  // namespace corvane::linux_base
