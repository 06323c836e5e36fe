// PNG bytes to an icon, decoded with the system's imaging component (WIC).
#pragma once

#include <expected>
#include <span>
#include <string>

#include "platform/windows/icon_handle.hpp"

namespace corvane::win {

// A 32-bit icon with the image's own alpha; fails with a readable reason for bytes that are not a
// PNG image of at most 256 pixels a side.
std::expected<IconHandle, std::string> decode_png_icon(std::span<const unsigned char> png);

}  // namespace corvane::win
