// Keyboard and foreground window against the real X server (Xvfb with openbox). Skips
// without a display.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "eventually.hpp"
#include "platform/linux/x11/x11_desktop.hpp"

// Xlib's macros (None, Bool, Status) would clash with GoogleTest's names; it comes last.
#include <X11/XKBlib.h>
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;

// Two X connections meet here: display_ plays the user and the other applications, while desktop_
// is built without being handed it. What a test does through display_ therefore reaches desktop_
// only by way of the server.
class X11DesktopTest : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr)
      GTEST_SKIP() << "no DISPLAY; run under scripts/with-display";
    display_ = XOpenDisplay(nullptr);
    ASSERT_NE(display_, nullptr);
    auto desktop = x11::create_x11_desktop();
    ASSERT_TRUE(desktop.has_value()) << desktop.error();
    desktop_ = std::move(*desktop);
  }
  void TearDown() override {
    // TearDown also runs after a skip or a failed assertion in SetUp, when display_ may still be
    // null.
    if (display_) {
      for (Window w : windows_) XDestroyWindow(display_, w);
      XCloseDisplay(display_);
    }
  }
  KeyCode code(KeySym sym) { return XKeysymToKeycode(display_, sym); }
  void fake_key(KeySym sym, bool down) {
    // The sync returns once the server has processed the fake event, so a query made right
    // afterwards through desktop_ already sees the new key state.
    XTestFakeKeyEvent(display_, code(sym), down ? True : False, CurrentTime);
    XSync(display_, False);
  }
  // A mapped top-level window of "some application", with _NET_WM_PID when pid is given.
  Window make_window(std::optional<unsigned long> pid) {
    Window w = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 10, 10, 200, 100, 0, 0,
                                   0xFFFFFF);
    // Selected before mapping: without StructureNotifyMask in place by then, no MapNotify would
    // arrive and the loop below would block forever.
    XSelectInput(display_, w,
                 KeyPressMask | KeyReleaseMask | StructureNotifyMask | FocusChangeMask);
    if (pid) {
      // Xlib reads format 32 property data as an array of long, even where long is 64 bits, so the
      // value must not be a 32-bit integer.
      const long value = static_cast<long>(*pid);
      XChangeProperty(display_, w, XInternAtom(display_, "_NET_WM_PID", False), XA_CARDINAL, 32,
                      PropModeReplace, reinterpret_cast<const unsigned char*>(&value), 1);
    }
    XMapWindow(display_, w);
    XSync(display_, False);
    XEvent event;
    // Drops whatever comes before MapNotify. Once it returns the window is mapped, which setting
    // the input focus to it requires.
    do XNextEvent(display_, &event);
    while (event.type != MapNotify);
    windows_.push_back(w);
    return w;
  }

  Display* display_ = nullptr;
  x11::X11Desktop desktop_;
  std::vector<Window> windows_;
};

TEST_F(X11DesktopTest, KeyStateComesFromTheServer) {
  // Either Shift key has to answer to the one WatchedKey::Shift, while the two Super keys are
  // watched separately.
  const std::pair<KeySym, WatchedKey> keys[] = {
      {XK_Shift_L, WatchedKey::Shift},     {XK_Shift_R, WatchedKey::Shift},
      {XK_Control_R, WatchedKey::Control}, {XK_Alt_L, WatchedKey::Alt},
      {XK_Super_L, WatchedKey::SuperLeft}, {XK_Super_R, WatchedKey::SuperRight},
      {XK_Return, WatchedKey::Enter},
  };
  for (const auto& [sym, key] : keys) {
    if (code(sym) == 0) continue;  // not on this keymap
    EXPECT_FALSE(desktop_.keyboard->is_down(key)) << XKeysymToString(sym);
    fake_key(sym, true);
    EXPECT_TRUE(desktop_.keyboard->is_down(key)) << XKeysymToString(sym);
    fake_key(sym, false);
    EXPECT_FALSE(desktop_.keyboard->is_down(key)) << XKeysymToString(sym);
  }
}

TEST_F(X11DesktopTest, TheChordLetsGoOfHeldShiftThenSendsControlC) {
  const Window w = make_window(getpid());
  XSetInputFocus(display_, w, RevertToParent, CurrentTime);
  XSync(display_, False);
  // The window manager may move the focus as well, so the test types only once the server names
  // this window as the focus.
  ASSERT_TRUE(eventually([&] {
    Window focus;
    int revert;
    XGetInputFocus(display_, &focus, &revert);
    return focus == w;
  }));
  fake_key(XK_Shift_L, true);
  XSync(display_, True);  // forget the Shift press itself

  desktop_.keyboard->send_chord(KeyChord{.key = ChordKey::C});

  std::vector<std::string> seen;
  const auto deadline = std::chrono::steady_clock::now() + 3s;
  // A missing event ends the wait after 3 s with a shorter list, which fails the comparison
  // instead of hanging.
  while (seen.size() < 5 && std::chrono::steady_clock::now() < deadline) {
    while (XPending(display_) > 0) {
      XEvent event;
      XNextEvent(display_, &event);
      if (event.type != KeyPress && event.type != KeyRelease) continue;
      // Group 0, level 0 gives the unshifted keysym, so the key reads as "c" whatever modifiers
      // are down.
      const KeySym sym =
          XkbKeycodeToKeysym(display_, static_cast<KeyCode>(event.xkey.keycode), 0, 0);
      seen.push_back(std::string(event.type == KeyPress ? "down " : "up ") + XKeysymToString(sym));
    }
    std::this_thread::sleep_for(5ms);
  }
  EXPECT_EQ(seen, (std::vector<std::string>{"up Shift_L", "down Control_L", "down c", "up c",
                                            "up Control_L"}));
  // The test never releases Shift itself: the chord's own release is what leaves it up, and it
  // must not be pressed again afterwards.
  EXPECT_FALSE(desktop_.keyboard->is_down(WatchedKey::Shift));
}

TEST_F(X11DesktopTest, TheForegroundWindowIsFoundOwnedNamedAndBroughtBack) {
  const Window ours = make_window(getpid());
  const Window theirs = make_window(2147483646ul);  // a pid no process has
  const Window nameless = make_window(std::nullopt);

  struct Case {
    Window window;
    bool own;
    std::string name;
  };
  // Ownership goes by _NET_WM_PID, not by connection: display_ created all three windows, yet only
  // the one carrying this process's pid is own. A pid without a process is named by its number, a
  // missing pid gives "unknown".
  for (const Case& c : {Case{ours, true, "x11_tests"}, Case{theirs, false, "pid:2147483646"},
                        Case{nameless, false, "unknown"}}) {
    desktop_.foreground->activate(c.window);
    // Fatal on failure, because app_name() takes no window and would describe whichever one is in
    // front.
    ASSERT_TRUE(eventually([&] { return desktop_.foreground->current() == c.window; }))
        << "window 0x" << std::hex << c.window << " never came to the front";
    EXPECT_EQ(desktop_.foreground->is_own(c.window), c.own);
    EXPECT_TRUE(desktop_.foreground->exists(c.window));
    // The window manager may still be settling the active window right after the switch.
    std::string name;
    // The assignment keeps the last name polled for the failure message.
    EXPECT_TRUE(eventually([&] { return (name = desktop_.foreground->app_name()) == c.name; }))
        << "app_name() gave " << name << ", expected " << c.name;
  }
}

TEST_F(X11DesktopTest, AVanishedWindowIsAnAnswerNotACrash) {
  // Xlib's own error handler would end the process on these BadWindow errors.
  XSetErrorHandler(nullptr);
  const Window w = make_window(getpid());
  XDestroyWindow(display_, w);
  XSync(display_, False);
  // Keeps TearDown from destroying the window a second time, which would raise BadWindow on
  // display_ under the default handler.
  std::erase(windows_, w);

  EXPECT_FALSE(desktop_.foreground->exists(w));
  EXPECT_FALSE(desktop_.foreground->is_own(w));
  // Nothing to compare here: the check is that the call returns with the process still running.
  desktop_.foreground->activate(w);
  EXPECT_FALSE(desktop_.foreground->exists(0x7FFFFF));
}

// The window manager names a window active before the server's keyboard focus is in it; a
// chord is only sent once both say so.
TEST_F(X11DesktopTest, AWindowHasTheFocusOnlyWhereTheServerPutsTheKeys) {
  const Window a = make_window(getpid());
  const Window b = make_window(getpid());
  desktop_.foreground->activate(a);
  ASSERT_TRUE(eventually([&] { return desktop_.foreground->has_focus(a); }));
  EXPECT_FALSE(desktop_.foreground->has_focus(b));

  // The keys now go to b, whatever the window manager says about a meanwhile.
  XSetInputFocus(display_, b, RevertToParent, CurrentTime);
  XSync(display_, False);
  EXPECT_FALSE(desktop_.foreground->has_focus(a));
  EXPECT_FALSE(desktop_.foreground->has_focus(0));
}

// A toolkit owns the clipboard with a hidden window of its own: what counts is the client.
TEST_F(X11DesktopTest, TheClipboardIsTheWindowsWhenItsClientOwnsIt) {
  const Window window = make_window(getpid());
  const Atom clipboard = XInternAtom(display_, "CLIPBOARD", False);
  const Window hidden =
      XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
  windows_.push_back(hidden);
  XSetSelectionOwner(display_, clipboard, hidden, CurrentTime);
  XSync(display_, False);
  EXPECT_EQ(desktop_.foreground->owns_clipboard(window), true);

  Display* other = XOpenDisplay(nullptr);
  ASSERT_NE(other, nullptr);
  const Window theirs = XCreateSimpleWindow(other, DefaultRootWindow(other), 0, 0, 1, 1, 0, 0, 0);
  XSetSelectionOwner(other, clipboard, theirs, CurrentTime);
  XSync(other, False);
  EXPECT_EQ(desktop_.foreground->owns_clipboard(window), false);
  XCloseDisplay(other);  // nobody owns it now
  EXPECT_EQ(desktop_.foreground->owns_clipboard(window), false);
  EXPECT_EQ(desktop_.foreground->clipboard_format("vscode-editor-data"), std::nullopt);
}

}  // namespace
}  // namespace corvane::testing
