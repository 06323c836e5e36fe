#include "platform/linux/tray/png_pixels.hpp"

#include <png.h>

#include <cstring>

namespace corvane::linux_tray {

namespace {

// The icon set stops at 256 px; a far larger image is a broken file, and refusing it keeps it
// from costing hundreds of megabytes in the tray or on the bus.
constexpr png_uint_32 kMaxIconSide = 1024;

}  // namespace

std::expected<PngPixels, std::string> read_png_pixels(std::span<const unsigned char> png,
                                                      PixelOrder order) {
  if (png.empty()) return std::unexpected(std::string("the tray icon image is empty"));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    std::string why = image.message;
    png_image_free(&image);
    return std::unexpected("the tray icon is not a readable PNG image: " + why);
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxIconSide ||
      image.height > kMaxIconSide) {
    png_image_free(&image);
    return std::unexpected(std::string("the tray icon image has an unusable size"));
  }
  // libpng's ARGB is alpha first in memory and straight, not premultiplied.
  image.format = order == PixelOrder::Argb ? PNG_FORMAT_ARGB : PNG_FORMAT_BGRA;
  PngPixels pixels;
  pixels.bytes.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixels.bytes.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return std::unexpected("the tray icon is not a readable PNG image: " + why);
  }
  pixels.width = static_cast<int>(image.width);
  pixels.height = static_cast<int>(image.height);
  return pixels;
}

}  // namespace corvane::linux_tray
