// An icon read back as Windows hands it out (GetIconInfo), for checking what was built, and the
// embedded tray image the icon tests build from.
#pragma once

#include <windows.h>

#include <cstdint>
#include <span>
#include <vector>

#include "icon_assets.hpp"

namespace corvane::win::testing {

// Empty when the image is not embedded, which the decoding then reports.
inline std::span<const unsigned char> tray_png() {
  const EmbeddedAsset* asset = find_icon_assets("tray-32.png");
  return asset != nullptr ? asset->bytes : std::span<const unsigned char>{};
}

struct IconPixels {
  bool is_icon = false;
  int width = 0;
  int height = 0;
  std::vector<std::uint32_t> bgra;  // top-down rows, 0xAARRGGBB
  std::vector<bool> mask_set;       // the AND mask: set where the icon is transparent

  std::uint32_t at(int x, int y) const { return bgra[static_cast<std::size_t>(y * width + x)]; }
  bool masked(int x, int y) const { return mask_set[static_cast<std::size_t>(y * width + x)]; }
};

// Empty (width 0) when the icon cannot be read or has no colour bitmap.
inline IconPixels read_icon(HICON icon) {
  IconPixels pixels;
  ICONINFO info{};
  if (!GetIconInfo(icon, &info)) return pixels;
  pixels.is_icon = info.fIcon != FALSE;
  BITMAP color{};
  if (info.hbmColor != nullptr && GetObjectW(info.hbmColor, sizeof color, &color) != 0) {
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof(format.bmiHeader);
    format.bmiHeader.biWidth = color.bmWidth;
    format.bmiHeader.biHeight = -color.bmHeight;
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    std::vector<std::uint32_t> bits(static_cast<std::size_t>(color.bmWidth) * color.bmHeight);
    std::vector<std::uint32_t> mask_bits(bits.size());
    HDC screen = GetDC(nullptr);
    const bool read = GetDIBits(screen, info.hbmColor, 0, color.bmHeight, bits.data(), &format,
                                DIB_RGB_COLORS) == color.bmHeight &&
                      GetDIBits(screen, info.hbmMask, 0, color.bmHeight, mask_bits.data(), &format,
                                DIB_RGB_COLORS) == color.bmHeight;
    ReleaseDC(nullptr, screen);
    if (read) {
      pixels.width = color.bmWidth;
      pixels.height = color.bmHeight;
      pixels.bgra = std::move(bits);
      // A monochrome bitmap read as 32 bits: white (set) or black (clear).
      for (std::uint32_t bit : mask_bits) pixels.mask_set.push_back((bit & 0xFFFFFFu) != 0);
    }
  }
  if (info.hbmColor != nullptr) DeleteObject(info.hbmColor);
  if (info.hbmMask != nullptr) DeleteObject(info.hbmMask);
  return pixels;
}

}  // namespace corvane::win::testing
