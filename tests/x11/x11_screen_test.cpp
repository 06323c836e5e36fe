// Pointer and monitors against the real X server (Xvfb with openbox): the pointer where it was
// warped, RandR monitors added to the running server, and the work area openbox derives from a
// panel's strut. Skips without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "eventually.hpp"
#include "platform/linux/x11/x11_screen.hpp"

// Xlib's macros (None, Bool, Status) would clash with GoogleTest's names; it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/Xrandr.h>

namespace corvane::x11 {
namespace {

using namespace std::chrono_literals;
using corvane::testing::eventually;

std::string text(const std::optional<Monitor>& m) {
  if (!m) return "no monitor";
  const Rect& r = m->work_area;
  return std::to_string(r.x) + "," + std::to_string(r.y) + " " + std::to_string(r.width) + "x" +
         std::to_string(r.height) + " scale " + std::to_string(m->scale);
}

class X11ScreenTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr)
      GTEST_SKIP() << "no DISPLAY; run under scripts/with-display";
    // Another client arranges the desktop, as the user's tools would.
    other_ = XOpenDisplay(nullptr);
    ASSERT_NE(other_, nullptr);
    root_ = DefaultRootWindow(other_);
    width_ = DisplayWidth(other_, DefaultScreen(other_));
    height_ = DisplayHeight(other_, DefaultScreen(other_));
    auto screen = X11Screen::create();
    ASSERT_TRUE(screen.has_value()) << screen.error();
    screen_ = std::move(*screen);
  }
  void TearDown() override {
    if (other_ == nullptr) return;
    for (Atom name : monitors_) XRRDeleteMonitor(other_, root_, name);
    XSync(other_, False);
    if (panel_ != 0) {
      XDestroyWindow(other_, panel_);
      XSync(other_, False);
      // The next test starts from the whole screen again.
      const Rect whole{0, 0, width_, height_};
      EXPECT_TRUE(eventually([&] {
        return screen_->primary_monitor().value_or(Monitor{}).work_area == whole;
      })) << text(screen_->primary_monitor());
    }
    XCloseDisplay(other_);
  }

  void add_monitor(const char* name, Rect r, bool primary) {
    XRRMonitorInfo* m = XRRAllocateMonitor(other_, 0);
    m->name = XInternAtom(other_, name, False);
    m->x = r.x;
    m->y = r.y;
    m->width = r.width;
    m->height = r.height;
    m->mwidth = r.width / 4;  // millimetres; any plausible size
    m->mheight = r.height / 4;
    m->primary = primary ? True : False;
    XRRSetMonitor(other_, root_, m);
    XSync(other_, False);
    monitors_.push_back(m->name);
    XRRFreeMonitors(m);
  }

  // A dock across the top that reserves `height` pixels, the way a panel does.
  void add_top_panel(int height) {
    panel_ = XCreateSimpleWindow(other_, root_, 0, 0, width_, height, 0, 0, 0);
    Atom dock = XInternAtom(other_, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(other_, panel_, XInternAtom(other_, "_NET_WM_WINDOW_TYPE", False), XA_ATOM, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(&dock), 1);
    // left, right, top, bottom, then the start and end of each edge's span.
    long strut[12] = {0, 0, height, 0, 0, 0, 0, 0, 0, width_ - 1, 0, 0};
    XChangeProperty(other_, panel_, XInternAtom(other_, "_NET_WM_STRUT_PARTIAL", False),
                    XA_CARDINAL, 32, PropModeReplace, reinterpret_cast<unsigned char*>(strut), 12);
    XChangeProperty(other_, panel_, XInternAtom(other_, "_NET_WM_STRUT", False), XA_CARDINAL, 32,
                    PropModeReplace, reinterpret_cast<unsigned char*>(strut), 4);
    XMapWindow(other_, panel_);
    XSync(other_, False);
  }

  Display* other_ = nullptr;
  Window root_ = 0;
  int width_ = 0;
  int height_ = 0;
  std::unique_ptr<X11Screen> screen_;
  std::vector<Atom> monitors_;
  Window panel_ = 0;
};

TEST_F(X11ScreenTest, PointerIsWhereItWasWarped) {
  for (const Point p : {Point{0, 0}, Point{width_ - 1, height_ - 1}, Point{777, 333}}) {
    XWarpPointer(other_, 0, root_, 0, 0, 0, 0, p.x, p.y);
    XSync(other_, False);
    const auto at = screen_->pointer_position();
    ASSERT_TRUE(at.has_value());
    EXPECT_EQ(at->x, p.x);
    EXPECT_EQ(at->y, p.y);
  }
}

TEST_F(X11ScreenTest, TheWholeScreenLessAPanel) {
  // Xvfb's one monitor flags no primary: the first listed stands in, and off it there is none.
  const Rect whole{0, 0, width_, height_};
  EXPECT_TRUE(screen_->primary_monitor().value_or(Monitor{}).work_area == whole)
      << text(screen_->primary_monitor());
  EXPECT_FALSE(screen_->monitor_at({width_, 0}).has_value());
  EXPECT_FALSE(screen_->monitor_at({-1, 10}).has_value());

  add_top_panel(40);
  const Rect less_panel{0, 40, width_, height_ - 40};
  ASSERT_TRUE(eventually([&] {
    return screen_->primary_monitor().value_or(Monitor{}).work_area == less_panel;
  })) << text(screen_->primary_monitor());
  EXPECT_TRUE(screen_->monitor_at({10, 10}).value_or(Monitor{}).work_area == less_panel)
      << text(screen_->monitor_at({10, 10}));
}

TEST_F(X11ScreenTest, RandRMonitorsWithAPrimary) {
  const int half = width_ / 2;
  const Rect left{0, 0, half, height_};
  const Rect right{half, 0, width_ - half, height_};
  add_monitor("CORVANE-TEST-LEFT", left, false);
  add_monitor("CORVANE-TEST-RIGHT", right, true);
  EXPECT_TRUE(screen_->primary_monitor().value_or(Monitor{}).work_area == right)
      << text(screen_->primary_monitor());
  const struct {
    Point point;
    Rect monitor;
  } cases[] = {{{0, 0}, left},
               {{half - 1, height_ - 1}, left},
               {{half, 0}, right},
               {{width_ - 1, height_ / 2}, right}};
  for (const auto& c : cases) {
    const auto monitor = screen_->monitor_at(c.point);
    EXPECT_TRUE(monitor.value_or(Monitor{}).work_area == c.monitor)
        << c.point.x << "," << c.point.y << ": " << text(monitor);
  }
  EXPECT_FALSE(screen_->monitor_at({width_, 0}).has_value());
}

TEST_F(X11ScreenTest, ScaleIsGdkScaleAndCoordinatesStayPhysical) {
  const struct {
    const char* value;
    double scale;
  } cases[] = {{nullptr, 1.0}, {"2", 2.0}, {"0", 1.0}};
  // The run's own setting is put back afterwards for the tests that follow.
  const char* outer = std::getenv("GDK_SCALE");
  const std::optional<std::string> saved = outer ? std::optional<std::string>(outer) : std::nullopt;
  for (const auto& c : cases) {
    if (c.value) {
      setenv("GDK_SCALE", c.value, 1);
    } else {
      unsetenv("GDK_SCALE");
    }
    auto screen = X11Screen::create();
    if (saved) {
      setenv("GDK_SCALE", saved->c_str(), 1);
    } else {
      unsetenv("GDK_SCALE");
    }
    ASSERT_TRUE(screen.has_value()) << screen.error();
    const auto primary = (*screen)->primary_monitor();
    ASSERT_TRUE(primary.has_value());
    EXPECT_EQ(primary->scale, c.scale) << (c.value ? c.value : "(unset)");
    EXPECT_TRUE((primary->work_area == Rect{0, 0, width_, height_})) << text(primary);
  }
}

}  // namespace
}  // namespace corvane::x11
