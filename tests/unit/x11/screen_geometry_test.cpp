// The geometry behind popup placement: overlap, the monitor under a point, the primary one,
// the desktop's work area as another client wrote it, and the scale from GDK_SCALE.
#include <gtest/gtest.h>

#include <climits>
#include <optional>
#include <vector>

#include "platform/linux/x11/screen_geometry.hpp"

namespace corvane {

void PrintTo(const Rect& r, std::ostream* os) {
  *os << "{" << r.x << "," << r.y << " " << r.width << "x" << r.height << "}";
}

namespace x11 {
namespace {

TEST(ScreenGeometry, Intersection) {
  const struct {
    Rect a, b;
    std::optional<Rect> common;
  } cases[] = {
      {{0, 0, 100, 100}, {50, 20, 100, 100}, Rect{50, 20, 50, 80}},
      {{0, 0, 100, 100}, {10, 10, 5, 5}, Rect{10, 10, 5, 5}},        // one inside the other
      {{-50, -50, 100, 100}, {0, 0, 100, 100}, Rect{0, 0, 50, 50}},  // negative origin
      {{0, 0, 100, 100}, {100, 0, 100, 100}, std::nullopt},          // touching edges only
      {{0, 0, 100, 100}, {0, 300, 100, 100}, std::nullopt},
      {{0, 0, 100, 100}, {0, 0, 0, 0}, std::nullopt},  // empty
      // Far edges that would wrap around in int arithmetic.
      {{INT_MAX - 10, 0, 100, 100}, {0, 0, 100, 100}, std::nullopt},
      {{0, 0, INT_MAX, INT_MAX}, {5, 5, INT_MAX, 10}, Rect{5, 5, INT_MAX - 5, 10}},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(intersect(c.a, c.b), c.common);
    EXPECT_EQ(intersect(c.b, c.a), c.common);
  }
}

TEST(ScreenGeometry, MonitorUnderAPoint) {
  // Two side by side and a third overlapping both (a mirrored or virtual one listed later).
  const std::vector<MonitorRect> monitors{
      {.bounds = {0, 0, 1920, 1080}},
      {.bounds = {1920, -200, 1280, 1024}},
      {.bounds = {0, 0, 3200, 1080}},
  };
  const struct {
    Point point;
    std::optional<std::size_t> index;
  } cases[] = {
      {{0, 0}, 0},
      {{1919, 1079}, 0},
      {{1920, 0}, 1},  // right edge belongs to the next
      {{1920, -200}, 1},
      {{3199, 823}, 1},
      {{3199, 900}, 2},
      {{-1, 0}, std::nullopt},
      {{3200, 0}, std::nullopt},
      {{2000, -201}, std::nullopt},
      {{100, 1080}, std::nullopt},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitor_index_at(monitors, c.point), c.index) << c.point.x << "," << c.point.y;
  }
  EXPECT_EQ(monitor_index_at({}, Point{0, 0}), std::nullopt);
}

TEST(ScreenGeometry, PrimaryIsTheFlaggedOneElseTheFirst) {
  const Rect r{0, 0, 10, 10};
  EXPECT_EQ(primary_index({{r, false}, {r, true}, {r, false}}), 1u);
  EXPECT_EQ(primary_index({{r, false}, {r, false}}), 0u);
  EXPECT_EQ(primary_index({}), std::nullopt);
}

TEST(ScreenGeometry, DesktopWorkareaFromThePropertyItems) {
  const std::vector<unsigned long> two_desktops{0, 30, 1920, 1050, 64, 0, 1856, 1080};
  const struct {
    std::vector<unsigned long> items;
    unsigned long desktop;
    std::optional<Rect> area;
  } cases[] = {
      {two_desktops, 0, Rect{0, 30, 1920, 1050}},
      {two_desktops, 1, Rect{64, 0, 1856, 1080}},
      {two_desktops, 2, std::nullopt},   // a desktop the list does not have
      {{0, 30, 1920}, 0, std::nullopt},  // cut short
      {{}, 0, std::nullopt},
      {{0, 0, 0xFFFFFFFFul, 1080}, 0, std::nullopt},  // not a size an int holds
      {two_desktops, ULONG_MAX, std::nullopt},        // index * 4 must not wrap
  };
  for (const auto& c : cases) {
    EXPECT_EQ(desktop_workarea(c.items, c.desktop), c.area) << "desktop " << c.desktop;
  }
}

TEST(ScreenGeometry, MonitorWorkareaIsTheMonitorCutToTheDesktopArea) {
  const Rect left{0, 0, 1920, 1080};
  const Rect right{1920, 0, 1920, 1080};
  const struct {
    Rect monitor;
    std::optional<Rect> desktop_area;
    Rect expected;
  } cases[] = {
      // A top panel across both monitors, as an EWMH work area is one rectangle for all.
      {left, Rect{0, 32, 3840, 1048}, {0, 32, 1920, 1048}},
      {right, Rect{0, 32, 3840, 1048}, {1920, 32, 1920, 1048}},
      // A left dock on the first monitor only: the second keeps what the rectangle covers.
      {right, Rect{48, 0, 3792, 1080}, right},
      {left, std::nullopt, left},              // no work area at all
      {right, Rect{0, 0, 1920, 1080}, right},  // one that misses this monitor
  };
  for (const auto& c : cases) {
    EXPECT_EQ(monitor_workarea(c.monitor, c.desktop_area), c.expected);
  }
}

TEST(ScreenGeometry, ScaleFromGdkScale) {
  const struct {
    const char* value;
    int scale;
  } cases[] = {
      {nullptr, 1}, {"", 1},   {"1", 1}, {"2", 2},  {"3", 3},   {" 2", 2},
      {"2.5", 2},   {"2x", 2}, {"0", 1}, {"-2", 1}, {"abc", 1}, {"99999999999999999999", 1},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(scale_from_gdk_scale(c.value), c.scale) << (c.value ? c.value : "(unset)");
  }
}

}  // namespace
}  // namespace x11
}  // namespace corvane
