// A PNG of the icon set read into 8-bit pixels in the byte order a tray needs: BGRA for the
// XEmbed icon (premultiplied there), ARGB for a StatusNotifierItem's pixmaps.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace corvane::linux_tray {

enum class PixelOrder { Bgra, Argb };

struct PngPixels {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> bytes;  // width * height * 4, rows top to bottom, straight alpha
};

std::expected<PngPixels, std::string> read_png_pixels(std::span<const unsigned char> png,
                                                      PixelOrder order);

}  // namespace corvane::linux_tray
