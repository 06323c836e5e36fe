/*
 * Decodes one PNG into an item's pixmap, handing any read error back unchanged.
 */
#include "platform/linux/tray/sni_pixmap.hpp"

#include <utility>

#include "platform/linux/tray/png_pixels.hpp"

namespace corvane::linux_tray {

std::expected<SniPixmap, std::string> decode_sni_pixmap(std::span<const unsigned char> png) {
  auto pixels = read_png_pixels(png, PixelOrder::Argb);
  if (!pixels) return std::unexpected(pixels.error());
  // The bytes already have SniPixmap's layout, so the buffer moves over without conversion.
  return SniPixmap{pixels->width, pixels->height, std::move(pixels->bytes)};
}

}  // namespace corvane::linux_tray
