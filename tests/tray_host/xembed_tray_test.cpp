// The tray icon against a real X server and a real tray host (trayer). Skips without DISPLAY.
// TrayWithHost.* wants a host on the display or starts its own; TrayHostComesAndGoes.* needs a
// display without one (scripts/with-display --no-tray), since it starts and kills trayer itself.
#include <fcntl.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "platform/linux/tray/xembed_tray.hpp"
#include "platform/linux/x11/x11_connection.hpp"
#include "test_png.hpp"

// Xlib's macros (None, Bool, Status) would clash with GoogleTest's names; it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>

extern char** environ;

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using linux_tray::XembedTray;
using linux_tray::XembedTrayEvents;

const std::string kTitle = "누리결";
const char* kClass = "com.corvane.desktop";

// A trayer process of our own, stopped at the end of the test.
class Trayer {
 public:
  Trayer() {
    const char* argv[] = {"trayer",  "--edge",   "bottom", "--align",       "right", "--widthtype",
                          "request", "--height", "32",     "--transparent", "false", nullptr};
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 2, "/dev/null", O_WRONLY, 0);
    if (posix_spawnp(&pid_, "trayer", &actions, nullptr, const_cast<char**>(argv), environ) != 0)
      pid_ = -1;
    posix_spawn_file_actions_destroy(&actions);
  }
  ~Trayer() { stop(); }
  bool started() const { return pid_ > 0; }
  void stop() {
    if (pid_ <= 0) return;
    kill(pid_, SIGTERM);
    waitpid(pid_, nullptr, 0);
    pid_ = -1;
  }

 private:
  pid_t pid_ = -1;
};

class TrayTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr)
      GTEST_SKIP() << "no DISPLAY; run under scripts/with-display";
    auto x = x11::XConnection::open(nullptr);
    ASSERT_TRUE(x.has_value()) << x.error();
    x_ = std::move(*x);
    context_ = g_main_context_new();
  }
  void TearDown() override {
    tray_.reset();
    if (context_) g_main_context_unref(context_);
  }

  Display* dpy() { return x_->display(); }

  bool host_present() {
    const int screen = DefaultScreen(dpy());
    return XGetSelectionOwner(dpy(), x_->atom("_NET_SYSTEM_TRAY_S" + std::to_string(screen))) !=
           None;
  }

  // Runs the tray's context until `condition` holds; bounded so a broken host fails the test
  // instead of hanging the suite.
  bool pump_until(const std::function<bool()>& condition, std::chrono::milliseconds bound = 10s) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!condition()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      if (!g_main_context_iteration(context_, FALSE)) std::this_thread::sleep_for(5ms);
    }
    return true;
  }

  void create_tray(std::vector<unsigned char> png = solid_png(32, 32, 255, 0, 0, 255)) {
    XembedTrayEvents events;
    events.left_click = [this] { ++left_clicks_; };
    events.menu_requested = [this](int x, int y, unsigned long time) {
      menus_.push_back({x, y, time});
    };
    events.hover = [this](bool inside, int, int) { hovers_.push_back(inside); };
    auto tray = XembedTray::create(context_, png, kTitle, std::move(events));
    ASSERT_TRUE(tray.has_value()) << tray.error();
    tray_ = std::move(*tray);
  }

  // The icon as anyone on the display sees it: the window of our class, wherever it sits.
  Window find_icon(Window from = None) {
    if (from == None) from = DefaultRootWindow(dpy());
    XClassHint hint{};
    if (XGetClassHint(dpy(), from, &hint)) {
      const bool ours = hint.res_class && std::string(hint.res_class) == kClass;
      XFree(hint.res_name);
      XFree(hint.res_class);
      if (ours) return from;
    }
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy(), from, &root, &parent, &children, &count)) return None;
    Window found = None;
    for (unsigned int i = 0; i < count && found == None; ++i) found = find_icon(children[i]);
    if (children) XFree(children);
    x_->sync_and_take_error();  // a window gone while we walked is not a failure
    return found;
  }

  bool viewable(Window w) {
    XWindowAttributes a{};
    return w != None && XGetWindowAttributes(dpy(), w, &a) && a.map_state == IsViewable;
  }

  bool icon_docked_and_viewable() {
    const Window w = find_icon();
    if (!viewable(w)) return false;
    Window root = None, parent = None, *children = nullptr;
    unsigned int count = 0;
    if (!XQueryTree(dpy(), w, &root, &parent, &children, &count)) return false;
    if (children) XFree(children);
    return parent != root;
  }

  struct Rect {
    int x, y, w, h;
    bool contains(int px, int py) const { return px >= x && py >= y && px < x + w && py < y + h; }
  };
  Rect root_rect(Window w) {
    XWindowAttributes a{};
    XGetWindowAttributes(dpy(), w, &a);
    int rx = 0, ry = 0;
    Window child = None;
    XTranslateCoordinates(dpy(), w, DefaultRootWindow(dpy()), 0, 0, &rx, &ry, &child);
    return {rx, ry, a.width, a.height};
  }

  void move_pointer(int x, int y) {
    XTestFakeMotionEvent(dpy(), DefaultScreen(dpy()), x, y, CurrentTime);
    XSync(dpy(), False);
  }
  bool pointer_at(int x, int y) {
    Window root = None, child = None;
    int rx = -1, ry = -1, wx = 0, wy = 0;
    unsigned int mask = 0;
    XQueryPointer(dpy(), DefaultRootWindow(dpy()), &root, &child, &rx, &ry, &wx, &wy, &mask);
    return rx == x && ry == y;
  }
  void click(unsigned int button) {
    XTestFakeButtonEvent(dpy(), button, True, CurrentTime);
    XTestFakeButtonEvent(dpy(), button, False, CurrentTime);
    XSync(dpy(), False);
  }

  std::optional<std::string> text_property(Window w, const char* name) {
    auto value = x11::read_property(dpy(), w, x_->atom(name), false);
    if (!value) return std::nullopt;
    return std::string(value->bytes.begin(), value->bytes.end());
  }

  // The window's pixel at (x, y) as 0xRRGGBB on a 24-bit default visual.
  std::optional<unsigned long> pixel(Window w, int x, int y) {
    XImage* image = XGetImage(dpy(), w, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFF;
    XDestroyImage(image);
    return p;
  }

  struct Menu {
    int x, y;
    unsigned long time;
  };

  std::unique_ptr<x11::XConnection> x_;
  GMainContext* context_ = nullptr;
  std::unique_ptr<XembedTray> tray_;
  int left_clicks_ = 0;
  std::vector<Menu> menus_;
  std::vector<bool> hovers_;
};

class TrayWithHost : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (!host_present()) {
      own_host_.emplace();
      ASSERT_TRUE(own_host_->started()) << "trayer could not be started";
      ASSERT_TRUE(pump_until([this] { return host_present(); })) << "trayer took no selection";
    }
  }
  void TearDown() override {
    TrayTest::TearDown();
    own_host_.reset();
  }
  std::optional<Trayer> own_host_;
};

TEST_F(TrayWithHost, DocksVisiblyWithItsNamesAndDrawsTheIcon) {
  create_tray();
  ASSERT_TRUE(pump_until([this] { return tray_->embedded(); }));
  ASSERT_TRUE(icon_docked_and_viewable());
  const Window icon = find_icon();

  XClassHint hint{};
  ASSERT_TRUE(XGetClassHint(dpy(), icon, &hint));
  EXPECT_STREQ(hint.res_name, "com.corvane.desktop");
  EXPECT_STREQ(hint.res_class, kClass);
  XFree(hint.res_name);
  XFree(hint.res_class);

  EXPECT_EQ(text_property(icon, "_NET_WM_NAME"), kTitle);
  XTextProperty wm_name{};
  ASSERT_TRUE(XGetWMName(dpy(), icon, &wm_name));
  char** list = nullptr;
  int count = 0;
  ASSERT_EQ(Xutf8TextPropertyToTextList(dpy(), &wm_name, &list, &count), Success);
  ASSERT_EQ(count, 1);
  EXPECT_EQ(std::string(list[0]), kTitle);
  XFreeStringList(list);
  XFree(wm_name.value);

  auto pid = x11::read_property(dpy(), icon, x_->atom("_NET_WM_PID"), false);
  ASSERT_TRUE(pid.has_value());
  EXPECT_EQ(x11::property_items32(*pid),
            std::vector<unsigned long>{static_cast<unsigned long>(getpid())});

  // The red icon fills its slot: its centre is red once the host has exposed it.
  const Rect r = root_rect(icon);
  ASSERT_GT(r.w, 1);
  EXPECT_TRUE(pump_until([&] { return pixel(icon, r.w / 2, r.h / 2) == 0xFF0000ul; }))
      << std::hex << pixel(icon, r.w / 2, r.h / 2).value_or(0);

  // Gone from the tray when destroyed.
  tray_.reset();
  EXPECT_EQ(find_icon(), None);
}

TEST_F(TrayWithHost, TransparentPartsShowTheTrayNotBlack) {
  // Left half opaque green, right half fully transparent.
  create_tray(half_transparent_green_png());
  ASSERT_TRUE(pump_until([this] { return tray_->embedded(); }));
  const Window icon = find_icon();
  const Rect r = root_rect(icon);
  ASSERT_GT(r.w, 4);
  ASSERT_TRUE(pump_until([&] { return pixel(icon, 1, r.h / 2) == 0x00FF00ul; }));
  // What the host's own background is, read beside the icon on its parent.
  Window root = None, parent = None, *children = nullptr;
  unsigned int n = 0;
  ASSERT_TRUE(XQueryTree(dpy(), icon, &root, &parent, &children, &n));
  if (children) XFree(children);
  XWindowAttributes pa{};
  XGetWindowAttributes(dpy(), parent, &pa);
  const auto right = pixel(icon, r.w - 2, r.h / 2);
  ASSERT_TRUE(right.has_value());
  EXPECT_NE(*right, 0x00FF00ul);
  EXPECT_EQ(right, pixel(parent, pa.width - 1, pa.height - 1))
      << "the transparent half should show the tray's background";
}

TEST_F(TrayWithHost, LeftClickAndHover) {
  create_tray();
  ASSERT_TRUE(pump_until([this] { return tray_->embedded() && icon_docked_and_viewable(); }));
  const Rect r = root_rect(find_icon());
  move_pointer(r.x + r.w / 2, r.y + r.h / 2);
  ASSERT_TRUE(pump_until([this] { return !hovers_.empty(); }));
  EXPECT_EQ(hovers_, std::vector<bool>{true});

  click(1);
  ASSERT_TRUE(pump_until([this] { return left_clicks_ > 0; }));
  // Leaving comes after the click on the wire, so by the time it is seen a second click
  // report would have been seen too.
  move_pointer(0, 0);
  ASSERT_TRUE(pump_until([this] { return hovers_.size() == 2; }))
      << ::testing::PrintToString(hovers_);
  EXPECT_EQ(hovers_, (std::vector<bool>{true, false}));
  EXPECT_EQ(left_clicks_, 1);
  EXPECT_TRUE(menus_.empty());
}

TEST_F(TrayWithHost, HoverIsSeenAgainAfterAnotherClientsGrabEndedElsewhere) {
  create_tray();
  ASSERT_TRUE(pump_until([this] { return tray_->embedded() && icon_docked_and_viewable(); }));
  const Rect r = root_rect(find_icon());
  move_pointer(r.x + r.w / 2, r.y + r.h / 2);
  ASSERT_TRUE(pump_until([this] { return hovers_.size() == 1; }));

  // Another client (the page host's menu) grabs the pointer while it rests on the icon; the
  // pointer leaves during the grab, which then ends elsewhere.
  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  ASSERT_EQ(XGrabPointer(other, DefaultRootWindow(other), False, ButtonPressMask, GrabModeAsync,
                         GrabModeAsync, None, None, CurrentTime),
            GrabSuccess);
  XSync(other, False);
  move_pointer(0, 0);
  ASSERT_TRUE(pump_until([this] { return pointer_at(0, 0); }));
  XUngrabPointer(other, CurrentTime);
  XCloseDisplay(other);

  move_pointer(r.x + r.w / 2, r.y + r.h / 2);
  ASSERT_TRUE(pump_until([this] { return hovers_.size() == 2; }))
      << ::testing::PrintToString(hovers_);
  move_pointer(0, 0);
  ASSERT_TRUE(pump_until([this] { return hovers_.size() == 3; }))
      << ::testing::PrintToString(hovers_);
  EXPECT_EQ(hovers_, (std::vector<bool>{true, true, false}));
}

TEST_F(TrayWithHost, ReleasedOffTheIconIsNoClick) {
  create_tray();
  ASSERT_TRUE(pump_until([this] { return tray_->embedded() && icon_docked_and_viewable(); }));
  const Rect r = root_rect(find_icon());
  move_pointer(r.x + r.w / 2, r.y + r.h / 2);
  XTestFakeButtonEvent(dpy(), 1, True, CurrentTime);
  move_pointer(0, 0);
  // The window manager's click-to-focus grab freezes the pointer until it lets the press
  // through; releasing before the move has landed would release on the icon.
  ASSERT_TRUE(pump_until([this] { return pointer_at(0, 0); }));
  XTestFakeButtonEvent(dpy(), 1, False, CurrentTime);
  XSync(dpy(), False);
  // A right click afterwards marks the point where everything before it has been handled.
  move_pointer(r.x + r.w / 2, r.y + r.h / 2);
  click(3);
  ASSERT_TRUE(pump_until([this] { return !menus_.empty(); }));
  EXPECT_EQ(left_clicks_, 0);
}

TEST_F(TrayWithHost, RightClickAsksForTheMenuWhereThePointerIs) {
  create_tray();
  ASSERT_TRUE(pump_until([this] { return tray_->embedded() && icon_docked_and_viewable(); }));
  const Rect r = root_rect(find_icon());
  const int px = r.x + r.w / 3;
  const int py = r.y + r.h / 2;
  move_pointer(px, py);
  click(3);
  ASSERT_TRUE(pump_until([this] { return !menus_.empty(); }));
  move_pointer(0, 0);
  ASSERT_TRUE(pump_until([this] { return hovers_.size() == 2; }));
  ASSERT_EQ(menus_.size(), 1u);
  EXPECT_TRUE(r.contains(menus_[0].x, menus_[0].y)) << menus_[0].x << "," << menus_[0].y;
  EXPECT_EQ(menus_[0].x, px);
  EXPECT_EQ(menus_[0].y, py);
  EXPECT_NE(menus_[0].time, 0ul);
  EXPECT_EQ(left_clicks_, 0);
}

// A bare tray host that offers a 32-bit visual with alpha, as compositing panels do (trayer
// offers none): it takes the selection, announces itself, and on a dock request puts the icon
// into a 32-bit socket window of its own and maps it.
class ArgbTrayHost {
 public:
  bool start() {
    auto x = x11::XConnection::open(nullptr);
    if (!x) return false;
    x_ = std::move(*x);
    Display* d = x_->display();
    const int screen = DefaultScreen(d);
    XVisualInfo info{};
    if (!XMatchVisualInfo(d, screen, 32, TrueColor, &info)) return false;
    visual_ = info.visual;
    colormap_ = XCreateColormap(d, DefaultRootWindow(d), visual_, AllocNone);
    manager_ = XCreateSimpleWindow(d, DefaultRootWindow(d), 0, 0, 1, 1, 0, 0, 0);
    const long visual_id = static_cast<long>(info.visualid);
    XChangeProperty(d, manager_, x_->atom("_NET_SYSTEM_TRAY_VISUAL"), XA_VISUALID, 32,
                    PropModeReplace, reinterpret_cast<const unsigned char*>(&visual_id), 1);
    const Atom selection = x_->atom("_NET_SYSTEM_TRAY_S" + std::to_string(screen));
    XSetSelectionOwner(d, selection, manager_, CurrentTime);
    XEvent m{};
    m.xclient.type = ClientMessage;
    m.xclient.window = DefaultRootWindow(d);
    m.xclient.message_type = x_->atom("MANAGER");
    m.xclient.format = 32;
    m.xclient.data.l[0] = CurrentTime;
    m.xclient.data.l[1] = static_cast<long>(selection);
    m.xclient.data.l[2] = static_cast<long>(manager_);
    XSendEvent(d, DefaultRootWindow(d), False, StructureNotifyMask, &m);
    XSync(d, False);
    return true;
  }
  // Handles dock requests; call while waiting.
  void pump() {
    Display* d = x_->display();
    while (XPending(d) > 0) {
      XEvent e;
      XNextEvent(d, &e);
      if (e.type != ClientMessage || e.xclient.window != manager_ ||
          e.xclient.message_type != x_->atom("_NET_SYSTEM_TRAY_OPCODE") || e.xclient.data.l[1] != 0)
        continue;
      const Window icon = static_cast<Window>(e.xclient.data.l[2]);
      XSetWindowAttributes a{};
      a.colormap = colormap_;
      a.background_pixel = 0;
      a.border_pixel = 0;
      a.override_redirect = True;
      socket_ =
          XCreateWindow(d, DefaultRootWindow(d), 100, 100, 32, 32, 0, 32, InputOutput, visual_,
                        CWColormap | CWBackPixel | CWBorderPixel | CWOverrideRedirect, &a);
      XMapWindow(d, socket_);
      XReparentWindow(d, icon, socket_, 0, 0);
      XResizeWindow(d, icon, 32, 32);
      XMapWindow(d, icon);
      XSync(d, False);
    }
  }
  Visual* visual() const { return visual_; }

 private:
  std::unique_ptr<x11::XConnection> x_;
  Visual* visual_ = nullptr;
  Colormap colormap_ = None;
  Window manager_ = None;
  Window socket_ = None;
};

class TrayHostComesAndGoes : public TrayTest {
 protected:
  void SetUp() override {
    TrayTest::SetUp();
    if (IsSkipped() || HasFatalFailure()) return;
    if (host_present())
      GTEST_SKIP() << "a tray host is already running; run under scripts/with-display --no-tray";
  }
};

TEST_F(TrayHostComesAndGoes, DocksWhenAHostStartsLater) {
  create_tray();
  ASSERT_FALSE(tray_->embedded());
  Trayer trayer;
  ASSERT_TRUE(trayer.started());
  ASSERT_TRUE(pump_until([this] { return tray_->embedded(); }));
  EXPECT_TRUE(icon_docked_and_viewable());
}

TEST_F(TrayHostComesAndGoes, DocksAgainWhenTheHostIsRestarted) {
  Trayer first;
  ASSERT_TRUE(first.started());
  ASSERT_TRUE(pump_until([this] { return host_present(); }));
  create_tray();
  ASSERT_TRUE(pump_until([this] { return tray_->embedded(); }));

  first.stop();
  ASSERT_TRUE(pump_until([this] { return !tray_->embedded(); }));
  // No host: the icon must not linger as a stray top-level window.
  EXPECT_TRUE(pump_until([this] { return !viewable(find_icon()); }));

  Trayer second;
  ASSERT_TRUE(second.started());
  ASSERT_TRUE(pump_until([this] { return tray_->embedded(); }));
  EXPECT_TRUE(icon_docked_and_viewable());
  // And it still answers the pointer in its new home.
  const Rect r = root_rect(find_icon());
  move_pointer(r.x + r.w / 2, r.y + r.h / 2);
  click(1);
  EXPECT_TRUE(pump_until([this] { return left_clicks_ == 1; }));
}

TEST_F(TrayHostComesAndGoes, UsesTheHostsArgbVisualWithATransparentBackground) {
  // Left half opaque green, right half fully transparent.
  create_tray(half_transparent_green_png());
  ArgbTrayHost host;
  ASSERT_TRUE(host.start()) << "no 32-bit TrueColor visual on this display";
  ASSERT_TRUE(pump_until([&] {
    host.pump();
    return tray_->embedded();
  }));
  const Window icon = find_icon();
  XWindowAttributes a{};
  ASSERT_TRUE(XGetWindowAttributes(dpy(), icon, &a));
  EXPECT_EQ(a.depth, 32);
  EXPECT_EQ(XVisualIDFromVisual(a.visual), XVisualIDFromVisual(host.visual()));

  auto argb = [&](int x, int y) -> std::optional<unsigned long> {
    XImage* image = XGetImage(dpy(), icon, x, y, 1, 1, AllPlanes, ZPixmap);
    if (image == nullptr) return std::nullopt;
    const unsigned long p = XGetPixel(image, 0, 0) & 0xFFFFFFFFul;
    XDestroyImage(image);
    return p;
  };
  ASSERT_TRUE(pump_until([&] { return argb(4, 16) == 0xFF00FF00ul; }))
      << std::hex << argb(4, 16).value_or(0);
  EXPECT_EQ(argb(28, 16), 0ul) << "the transparent half must stay fully transparent";
}

}  // namespace
}  // namespace corvane::testing
