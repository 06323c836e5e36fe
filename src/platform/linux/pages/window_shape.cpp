#include "platform/linux/pages/window_shape.hpp"

#include <algorithm>
#include <cmath>

namespace corvane::linux_pages {

std::vector<ShapeRect> rounded_rectangle(int width, int height, int radius) {
  std::vector<ShapeRect> rects;
  if (width <= 0 || height <= 0) return rects;
  radius = std::clamp(radius, 0, std::min(width, height) / 2);
  // One row per pixel line of the corners, top and bottom mirrored; one block between them.
  for (int row = 0; row < radius; ++row) {
    const double dy = radius - (row + 0.5);
    const double half_chord = std::sqrt(double(radius) * radius - dy * dy);
    // The first column whose centre is inside the corner's circle.
    const int inset = std::max(0, static_cast<int>(std::ceil(radius - half_chord - 0.5)));
    const int span = width - 2 * inset;
    if (span <= 0) continue;
    rects.push_back({inset, row, span, 1});
    rects.push_back({inset, height - 1 - row, span, 1});
  }
  if (height - 2 * radius > 0) rects.push_back({0, radius, width, height - 2 * radius});
  return rects;
}

}  // namespace corvane::linux_pages
