// The outline a see-through window is cut to where nothing composites the screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <regex>
#include <sstream>
#include <string>

#include "platform/linux/pages/window_shape.hpp"
#include "platform/window_table.hpp"

namespace corvane::linux_pages {
namespace {

int times_covered(const std::vector<ShapeRect>& rects, int x, int y) {
  int n = 0;
  for (const ShapeRect& r : rects) {
    if (x >= r.x && x < r.x + r.width && y >= r.y && y < r.y + r.height) ++n;
  }
  return n;
}

TEST(WindowShape, CoversTheRoundedRectangleOnceAndItsCornersNot) {
  const int w = 460, h = 300, radius = 12;
  const auto rects = rounded_rectangle(w, h, radius);
  // Every pixel once at most (a region built from overlapping rows would still be right, but
  // overlap would mean the rows are computed wrong).
  int pixels = 0;
  for (int y = 0; y < h; ++y) {
    for (int x = 0; x < w; ++x) {
      const int n = times_covered(rects, x, y);
      ASSERT_LE(n, 1) << x << "," << y;
      pixels += n;
      // Inside exactly when the pixel's centre is inside the rounded rectangle.
      const double cx = x + 0.5, cy = y + 0.5;
      const double nx = std::clamp(cx, double(radius), double(w - radius));
      const double ny = std::clamp(cy, double(radius), double(h - radius));
      const bool inside = (cx - nx) * (cx - nx) + (cy - ny) * (cy - ny) <= radius * radius;
      ASSERT_EQ(n == 1, inside) << x << "," << y;
    }
  }
  // The four cut corners together are about (4 - π) r² pixels.
  EXPECT_NEAR(w * h - pixels, (4 - 3.14159) * radius * radius, 8);
}

TEST(WindowShape, Limits) {
  struct Case {
    const char* what;
    int w, h, radius;
    std::vector<std::pair<int, int>> in, out;
  };
  const Case cases[] = {
      {"no radius: the whole window", 10, 6, 0, {{0, 0}, {9, 5}}, {{10, 0}, {0, 6}}},
      {"negative radius: the whole window", 10, 6, -3, {{0, 0}, {9, 5}}, {}},
      {"radius beyond half the height is clamped",
       40,
       10,
       30,
       {{20, 0}, {20, 9}, {0, 5}},
       {{0, 0}, {39, 9}}},
      {"a one-pixel window", 1, 1, 12, {{0, 0}}, {}},
  };
  for (const Case& c : cases) {
    const auto rects = rounded_rectangle(c.w, c.h, c.radius);
    for (auto [x, y] : c.in)
      EXPECT_EQ(times_covered(rects, x, y), 1) << c.what << " " << x << "," << y;
    for (auto [x, y] : c.out)
      EXPECT_EQ(times_covered(rects, x, y), 0) << c.what << " " << x << "," << y;
  }
  EXPECT_TRUE(rounded_rectangle(0, 300, 12).empty());
  EXPECT_TRUE(rounded_rectangle(460, -1, 12).empty());
}

// The popup is cut to the page's panel, so the radius must be the one the page draws.
TEST(WindowShape, ThePopupsRadiusIsThePagesPanelRadius) {
  std::ifstream css(CORVANE_UI_DIR "/style.css");
  ASSERT_TRUE(css) << "ui/style.css";
  std::stringstream text;
  text << css.rdbuf();
  const std::string all = text.str();
  std::smatch m;
  ASSERT_TRUE(std::regex_search(all, m, std::regex(R"(--radius:\s*(\d+)px)")));
  EXPECT_EQ(std::stoi(m[1]), kPopupWindow.corner_radius);
  EXPECT_EQ(kSettingsWindow.corner_radius, 0);
}

}  // namespace
}  // namespace corvane::linux_pages
