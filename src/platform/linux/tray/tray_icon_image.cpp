/*
 * Decodes a PNG into premultiplied pixels, then resamples them to a requested size. Alpha is
 * multiplied in at decode time, so the averaging in fit_icon works on weighted colours and a
 * transparent pixel's hidden colour cannot bleed into the edges. The two steps share only the
 * IconImage passed between them, whose pixels must hold width * height entries.
 */
#include "platform/linux/tray/tray_icon_image.hpp"

#include <algorithm>

#include "platform/linux/tray/png_pixels.hpp"

namespace corvane::linux_tray {

namespace {

std::uint32_t premultiply(const unsigned char* bgra) {
  const std::uint32_t a = bgra[3];
  // Adding 127 rounds to nearest: c = 200 with a = 128 gives 25727 / 255 = 100. No result exceeds
  // a, as premultiplied colour requires.
  auto mul = [a](std::uint32_t c) { return (c * a + 127) / 255; };
  return (a << 24) | (mul(bgra[2]) << 16) | (mul(bgra[1]) << 8) | mul(bgra[0]);
}

}  // namespace

std::expected<IconImage, std::string> decode_png_icon(std::span<const unsigned char> png) {
  auto bgra = read_png_pixels(png, PixelOrder::Bgra);
  if (!bgra) return std::unexpected(bgra.error());
  IconImage icon;
  icon.width = bgra->width;
  icon.height = bgra->height;
  icon.pixels.resize(static_cast<std::size_t>(icon.width) * icon.height);
  for (std::size_t i = 0; i < icon.pixels.size(); ++i) {
    icon.pixels[i] = premultiply(&bgra->bytes[i * 4]);
  }
  return icon;
}

IconImage fit_icon(const IconImage& icon, int width, int height) {
  IconImage out;
  if (width <= 0 || height <= 0) return out;
  out.width = width;
  out.height = height;
  out.pixels.assign(static_cast<std::size_t>(width) * height, 0);
  if (icon.width <= 0 || icon.height <= 0) return out;

  // Fit inside, aspect kept: the limiting side decides the scale.
  const double scale =
      std::min(static_cast<double>(width) / icon.width, static_cast<double>(height) / icon.height);
  // A 64x32 icon in 22x22 has scale 0.34375, so dw = 22, dh = 11 and oy = 5. The lower bound of 1
  // keeps a very thin icon visible and the divisions by dw and dh valid.
  const int dw = std::clamp(static_cast<int>(icon.width * scale + 0.5), 1, width);
  const int dh = std::clamp(static_cast<int>(icon.height * scale + 0.5), 1, height);
  const int ox = (width - dw) / 2;
  const int oy = (height - dh) / 2;

  for (int y = 0; y < dh; ++y) {
    // The source rows this destination row covers; at least one when enlarging.
    const int sy0 = y * icon.height / dh;
    const int sy1 = std::max(sy0 + 1, (y + 1) * icon.height / dh);
    for (int x = 0; x < dw; ++x) {
      const int sx0 = x * icon.width / dw;
      const int sx1 = std::max(sx0 + 1, (x + 1) * icon.width / dw);
      std::uint32_t sum[4] = {0, 0, 0, 0};
      std::uint32_t n = 0;
      for (int sy = sy0; sy < sy1; ++sy) {
        for (int sx = sx0; sx < sx1; ++sx) {
          const std::uint32_t p = icon.pixels[static_cast<std::size_t>(sy) * icon.width + sx];
          for (int c = 0; c < 4; ++c) sum[c] += (p >> (c * 8)) & 0xFF;
          ++n;
        }
      }
      std::uint32_t p = 0;
      // Adding n / 2 rounds the mean, which stays within 255 and so cannot spill into the next
      // channel.
      for (int c = 0; c < 4; ++c) p |= ((sum[c] + n / 2) / n) << (c * 8);
      out.pixels[static_cast<std::size_t>(oy + y) * width + ox + x] = p;
    }
  }
  return out;
}

}  // namespace corvane::linux_tray
