// The outline of a window whose page draws a rounded panel edge to edge. Where nothing
// composites the screen, the see-through corners of such a window show black instead of what
// lies behind it; cutting the window to this outline shows the desktop there instead.
#pragma once

#include <vector>

namespace corvane::linux_pages {

struct ShapeRect {
  int x, y, width, height;
};

// Rectangles that together cover exactly the pixels of a width × height rounded rectangle
// whose centres lie inside it (corners of the given radius, clamped to half the shorter side).
// Radius 0 or less: the whole rectangle. An empty size: nothing.
std::vector<ShapeRect> rounded_rectangle(int width, int height, int radius);

}  // namespace corvane::linux_pages
