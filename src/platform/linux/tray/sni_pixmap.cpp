#include "platform/linux/tray/sni_pixmap.hpp"

#include <png.h>

#include <cstring>

namespace corvane::linux_tray {

namespace {

// The icon set stops at 256 px; anything far larger is a broken file, and refusing it keeps it
// from costing hundreds of megabytes on the bus.
constexpr png_uint_32 kMaxPixmapSide = 1024;

}  // namespace

std::expected<SniPixmap, std::string> decode_sni_pixmap(std::span<const unsigned char> png) {
  if (png.empty()) return std::unexpected(std::string("the tray icon image is empty"));
  png_image image;
  std::memset(&image, 0, sizeof image);
  image.version = PNG_IMAGE_VERSION;
  if (!png_image_begin_read_from_memory(&image, png.data(), png.size())) {
    std::string why = image.message;
    png_image_free(&image);
    return std::unexpected("the tray icon is not a readable PNG image: " + why);
  }
  if (image.width == 0 || image.height == 0 || image.width > kMaxPixmapSide ||
      image.height > kMaxPixmapSide) {
    png_image_free(&image);
    return std::unexpected(std::string("the tray icon image has an unusable size"));
  }
  // libpng's ARGB is alpha first in memory, straight (not premultiplied): the item's format.
  image.format = PNG_FORMAT_ARGB;
  SniPixmap pixmap;
  pixmap.argb.resize(PNG_IMAGE_SIZE(image));
  if (!png_image_finish_read(&image, nullptr, pixmap.argb.data(), 0, nullptr)) {
    std::string why = image.message;
    png_image_free(&image);
    return std::unexpected("the tray icon is not a readable PNG image: " + why);
  }
  pixmap.width = static_cast<int>(image.width);
  pixmap.height = static_cast<int>(image.height);
  return pixmap;
}

}  // namespace corvane::linux_tray
