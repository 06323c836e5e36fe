// PNG bytes decoded into an icon with WIC: the embedded tray image comes out as Windows would
// draw it, and bytes that are no usable PNG give an error instead of an icon or a crash.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "icon_pixels.hpp"
#include "platform/windows/png_icon.hpp"

namespace corvane::win {
namespace {

using testing::tray_png;

TEST(PngIcon, TheTrayImageBecomesA32PixelIconWithItsColoursAndTransparency) {
  auto icon = decode_png_icon(tray_png());
  ASSERT_TRUE(icon.has_value()) << icon.error();
  const testing::IconPixels pixels = testing::read_icon(icon->get());
  EXPECT_TRUE(pixels.is_icon);
  ASSERT_EQ(pixels.width, 32);
  ASSERT_EQ(pixels.height, 32);

  // Read from the PNG itself: a rounded blue (#2563eb) square, the white syllable's vertical
  // stroke at (10, 10), the transparent corner outside the rounding. (10, 10) and (10, 21) tell
  // a picture standing upright from one upside down.
  struct Pixel {
    int x, y;
    std::uint32_t argb;
    bool transparent;
  };
  const Pixel cases[] = {
      {16, 16, 0xFF2563EB, false},
      {10, 10, 0xFFFFFFFF, false},
      {10, 21, 0xFF2563EB, false},
      {0, 0, 0x00000000, true},
  };
  for (const Pixel& pixel : cases) {
    SCOPED_TRACE("pixel (" + std::to_string(pixel.x) + ", " + std::to_string(pixel.y) + ")");
    EXPECT_EQ(pixels.at(pixel.x, pixel.y), pixel.argb);
    EXPECT_EQ(pixels.masked(pixel.x, pixel.y), pixel.transparent);
  }
}

// 300 x 2 pixels, all transparent: a well-formed PNG too wide for an icon.
constexpr unsigned char kWidePng[] = {
    0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a, 0x00, 0x00, 0x00, 0x0d, 0x49, 0x48,
    0x44, 0x52, 0x00, 0x00, 0x01, 0x2c, 0x00, 0x00, 0x00, 0x02, 0x08, 0x06, 0x00, 0x00,
    0x00, 0xe2, 0xac, 0xe1, 0x87, 0x00, 0x00, 0x00, 0x19, 0x49, 0x44, 0x41, 0x54, 0x78,
    0xda, 0xed, 0xc1, 0x31, 0x01, 0x00, 0x00, 0x00, 0xc2, 0xa0, 0xf5, 0x4f, 0x6d, 0x09,
    0x4f, 0xa0, 0x00, 0x00, 0xf8, 0x1a, 0x09, 0x62, 0x00, 0x01, 0x80, 0xfe, 0x76, 0x0b,
    0x00, 0x00, 0x00, 0x00, 0x49, 0x45, 0x4e, 0x44, 0xae, 0x42, 0x60, 0x82};

TEST(PngIcon, BytesThatAreNoUsablePngAreAnError) {
  const std::string text = "<svg xmlns='http://www.w3.org/2000/svg'/>";
  const std::vector<unsigned char> not_png(text.begin(), text.end());
  // The signature and the header, then the pixel data cut off.
  const std::span<const unsigned char> real = tray_png();
  ASSERT_GT(real.size(), 60u);
  const std::vector<unsigned char> truncated(real.begin(), real.begin() + 60);

  struct Case {
    const char* name;
    std::span<const unsigned char> bytes;
    std::string error_start;  // empty: any error will do, where WIC's own reason varies
  };
  const Case cases[] = {
      {"empty", {}, "the image is empty"},
      {"text", not_png, "not a PNG image (0x"},
      {"too wide", kWidePng, "the PNG image is 300 x 2 pixels"},
      {"truncated", truncated, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto icon = decode_png_icon(c.bytes);
    ASSERT_FALSE(icon.has_value());
    EXPECT_FALSE(icon.error().empty());
    EXPECT_EQ(icon.error().substr(0, c.error_start.size()), c.error_start) << icon.error();
  }
}

}  // namespace
}  // namespace corvane::win
