// The icon as a StatusNotifierItem carries it: width, height and the pixels as ARGB32 in network
// byte order (A, R, G, B bytes), straight alpha, rows top to bottom. Decoded from the PNGs of the
// icon set, one pixmap per size, so the host picks the size it draws without scaling ours.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace corvane::linux_tray {

struct SniPixmap {
  int width = 0;
  int height = 0;
  std::vector<unsigned char> argb;  // width * height * 4 bytes
};

std::expected<SniPixmap, std::string> decode_sni_pixmap(std::span<const unsigned char> png);

}  // namespace corvane::linux_tray
