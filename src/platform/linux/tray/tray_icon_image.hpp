// The tray icon's pixels: decoded from PNG once, then fitted to whatever size the tray host
// gives the icon window. Pure pixel work, no X, so it can be checked without a display.
#pragma once

#include <cstdint>
#include <expected>
#include <span>
#include <string>
#include <vector>

namespace corvane::linux_tray {

// Premultiplied ARGB, one 32-bit value per pixel in host byte order, rows top to bottom:
// what XRender's ARGB32 format takes, so compositing needs no further conversion.
struct IconImage {
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> pixels;
};

std::expected<IconImage, std::string> decode_png_icon(std::span<const unsigned char> png);

// An image of exactly width x height (empty for a zero or negative side): the icon scaled to
// fit inside with its aspect kept, centred, transparent around it. Shrinking averages the
// covered source pixels so thin strokes do not vanish; enlarging picks the nearest pixel.
IconImage fit_icon(const IconImage& icon, int width, int height);

}  // namespace corvane::linux_tray
