// PNG bytes made on the spot, so the tests say exactly which pixels the icon holds.
#pragma once

#include <png.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace corvane::testing {

// rgba: width*height pixels of 4 bytes (R, G, B, A), not premultiplied.
inline std::vector<unsigned char> encode_png(int width, int height,
                                             const std::vector<unsigned char>& rgba) {
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  image.width = static_cast<png_uint_32>(width);
  image.height = static_cast<png_uint_32>(height);
  image.format = PNG_FORMAT_RGBA;
  png_alloc_size_t size = 0;
  if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr)) return {};
  std::vector<unsigned char> bytes(size);
  if (!png_image_write_to_memory(&image, bytes.data(), &size, 0, rgba.data(), 0, nullptr))
    return {};
  bytes.resize(size);
  return bytes;
}

inline std::vector<unsigned char> solid_png(int width, int height, unsigned char r, unsigned char g,
                                            unsigned char b, unsigned char a) {
  std::vector<unsigned char> rgba;
  for (int i = 0; i < width * height; ++i) rgba.insert(rgba.end(), {r, g, b, a});
  return encode_png(width, height, rgba);
}

// 32 × 32, the left half opaque green and the right half fully transparent.
inline std::vector<unsigned char> half_transparent_green_png() {
  std::vector<unsigned char> rgba;
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 32; ++x)
      rgba.insert(rgba.end(), {0, 255, 0, static_cast<unsigned char>(x < 16 ? 255 : 0)});
  return encode_png(32, 32, rgba);
}

}  // namespace corvane::testing
