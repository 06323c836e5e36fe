// Decoding and fitting the tray icon's pixels, without a display.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "platform/linux/tray/tray_icon_image.hpp"
#include "platform/linux/tray/xembed_tray.hpp"
#include "test_png.hpp"

namespace corvane::testing {
namespace {

using linux_tray::decode_png_icon;
using linux_tray::fit_icon;
using linux_tray::IconImage;

TEST(TrayIconImage, DecodesToPremultipliedArgb) {
  // Opaque red, half-transparent white, fully transparent green, opaque blue.
  const std::vector<unsigned char> rgba = {255, 0,   0, 255, 255, 255, 255, 128,
                                           0,   255, 0, 0,   0,   0,   255, 255};
  // The source bytes are R, G, B, A with straight alpha, while each result is one 0xAARRGGBB word
  // with its colours scaled by alpha. White at alpha 128 gives 255 * 128 / 255 = 128, so all four
  // bytes are 0x80; green at alpha 0 loses its colour and becomes 0.
  auto icon = decode_png_icon(encode_png(2, 2, rgba));
  ASSERT_TRUE(icon.has_value()) << icon.error();
  EXPECT_EQ(icon->width, 2);
  EXPECT_EQ(icon->height, 2);
  EXPECT_EQ(icon->pixels,
            (std::vector<std::uint32_t>{0xFFFF0000u, 0x80808080u, 0x00000000u, 0xFF0000FFu}));
}

// keep must not exceed the size, or resize would pad with zeros instead of cutting.
std::vector<unsigned char> truncated(std::vector<unsigned char> bytes, std::size_t keep) {
  bytes.resize(keep);
  return bytes;
}

// XOR with 0xFF changes every bit, so the byte differs whatever it held; at must be inside the
// vector.
std::vector<unsigned char> with_flipped_byte(std::vector<unsigned char> bytes, std::size_t at) {
  bytes[at] ^= 0xFF;
  return bytes;
}

TEST(TrayIconImage, BrokenImagesAreErrors) {
  const auto good = solid_png(8, 8, 10, 20, 30, 255);
  // Keeps the offsets below in range. The header checksum starts at byte 29: 8 of signature, 4 of
  // length, 4 of type and 13 of header data. Cutting 20 bytes removes the 12-byte end chunk, the
  // 4-byte checksum of the image data and 4 bytes of the data itself.
  ASSERT_GT(good.size(), 40u);
  const std::string not_png = "GIF89a this is not a PNG at all";
  const struct {
    const char* name;
    std::vector<unsigned char> bytes;
  } cases[] = {
      {"empty", {}},
      {"not a PNG", std::vector<unsigned char>(not_png.begin(), not_png.end())},
      {"signature only", truncated(good, 8)},
      {"cut in the image data", truncated(good, good.size() - 20)},
      {"header checksum broken", with_flipped_byte(good, 29)},
  };
  for (const auto& c : cases) {
    auto icon = decode_png_icon(c.bytes);
    ASSERT_FALSE(icon.has_value()) << c.name;
    EXPECT_FALSE(icon.error().empty()) << c.name;
  }
}

TEST(TrayIconImage, RefusesAnAbsurdlyLargeImage) {
  // One row is enough: the width alone must cause the refusal, and the test allocates only 16 KiB
  // of pixels.
  auto icon = decode_png_icon(solid_png(4096, 1, 0, 0, 0, 255));
  EXPECT_FALSE(icon.has_value());
}

TEST(TrayIconImage, CreateReportsABrokenIconWithoutTouchingTheDisplay) {
  const std::vector<unsigned char> junk = {0x89, 'P', 'N', 'G', 0, 1, 2, 3};
  // The display is null, so the icon has to be decoded and refused before any use of it. The junk
  // matches a PNG signature for four bytes only.
  auto tray = linux_tray::XembedTray::create(nullptr, junk, "t", {});
  ASSERT_FALSE(tray.has_value());
  EXPECT_NE(tray.error().find("PNG"), std::string::npos) << tray.error();
}

IconImage solid(int w, int h, std::uint32_t pixel) {
  // Widened before multiplying so that the pixel count is not computed in int.
  return IconImage{w, h, std::vector<std::uint32_t>(static_cast<std::size_t>(w) * h, pixel)};
}

// The box [x0,x1) x [y0,y1) of `image` that is not transparent.
struct Box {
  int x0, y0, x1, y1;
  bool operator==(const Box&) const = default;
};
Box opaque_box(const IconImage& image) {
  // Starts inside out, so the first visible pixel sets all four edges. An image with none returns
  // {width, height, 0, 0}.
  Box box{image.width, image.height, 0, 0};
  for (int y = 0; y < image.height; ++y) {
    for (int x = 0; x < image.width; ++x) {
      if (image.pixels[static_cast<std::size_t>(y) * image.width + x] == 0) continue;
      box.x0 = std::min(box.x0, x);
      box.y0 = std::min(box.y0, y);
      // The right and bottom edges are exclusive, hence the + 1.
      box.x1 = std::max(box.x1, x + 1);
      box.y1 = std::max(box.y1, y + 1);
    }
  }
  return box;
}

TEST(TrayIconImage, FitsAnyWindowSizeKeepingTheAspect) {
  const struct {
    int icon_w, icon_h, w, h;
    Box expected;
  } cases[] = {
      {32, 32, 22, 22, {0, 0, 22, 22}},   // shrink
      {32, 32, 48, 48, {0, 0, 48, 48}},   // enlarge
      {32, 32, 1, 1, {0, 0, 1, 1}},       // the smallest window there is
      {32, 32, 32, 16, {8, 0, 24, 16}},   // wide slot: centred across
      {32, 32, 10, 30, {0, 10, 10, 20}},  // tall slot: centred down
      {64, 16, 16, 16, {0, 6, 16, 10}},   // wide icon in a square slot
  };
  for (const auto& c : cases) {
    // The smaller of the two ratios sets the scale and the spare room is split evenly. For 64x16
    // in 16x16 that is 1/4, giving 16x4 with 6 empty rows above and 6 below, so the box runs from
    // y 6 to 10.
    const IconImage fitted = fit_icon(solid(c.icon_w, c.icon_h, 0xFF336699u), c.w, c.h);
    ASSERT_EQ(fitted.width, c.w);
    ASSERT_EQ(fitted.height, c.h);
    ASSERT_EQ(fitted.pixels.size(), static_cast<std::size_t>(c.w) * c.h);
    EXPECT_EQ(opaque_box(fitted), c.expected)
        << c.icon_w << "x" << c.icon_h << " in " << c.w << "x" << c.h;
    // A solid colour stays that colour at any scale.
    const Box b = opaque_box(fitted);
    // The box's corner pixel is where blending with the transparent surround would show first.
    EXPECT_EQ(fitted.pixels[static_cast<std::size_t>(b.y0) * c.w + b.x0], 0xFF336699u);
  }
}

TEST(TrayIconImage, ShrinkingAveragesInsteadOfDroppingPixels) {
  // A 2x2 checker of opaque white and transparent: at 1x1 it must be half-covered white, not
  // whichever corner a nearest-pixel pick would land on.
  IconImage checker{2, 2, {0xFFFFFFFFu, 0u, 0u, 0xFFFFFFFFu}};
  const IconImage one = fit_icon(checker, 1, 1);
  ASSERT_EQ(one.pixels.size(), 1u);
  // Two of four pixels are opaque, so each channel averages 255 / 2 = 127.5, rounded up to 0x80.
  // Colour and alpha match because the pixels are premultiplied.
  EXPECT_EQ(one.pixels[0], 0x80808080u);
}

TEST(TrayIconImage, EmptyWindowGivesAnEmptyImage) {
  for (auto [w, h] : {std::pair{0, 0}, std::pair{0, 5}, std::pair{5, 0}, std::pair{-3, 4}}) {
    const IconImage fitted = fit_icon(solid(32, 32, 0xFFFFFFFFu), w, h);
    EXPECT_TRUE(fitted.pixels.empty()) << w << "x" << h;
    // A zero product means at least one side is 0, so -3x4 must not come back with its negative
    // width.
    EXPECT_EQ(fitted.width * fitted.height, 0);
  }
}

}  // namespace
}  // namespace corvane::testing
