// The global shortcut against a real X server, its events delivered through a GLib main context
// of the test's own: skipped without DISPLAY; scripts/suites/30-x11 runs it under Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "platform/linux/x11/x11_shortcut_service.hpp"

// Xlib's macros (None, Bool, Status) would clash with GoogleTest's names; it comes last.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace corvane::x11 {
namespace {

// Errors that reached the process-wide handler, where nothing of ours may ever land.
int g_printed_errors = 0;
int count_error(Display*, XErrorEvent*) {
  ++g_printed_errors;
  return 0;
}

class X11Shortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no X display";
    context_ = g_main_context_new();
    auto created = X11ShortcutService::create(context_);
    ASSERT_TRUE(created.has_value()) << created.error();
    service_ = std::move(*created);
    service_->set_handler([this](ShortcutState state) { states_.push_back(state); });
    // A second client types, the way a user's keyboard reaches the server.
    typist_ = XOpenDisplay(nullptr);
    ASSERT_NE(typist_, nullptr);
    g_printed_errors = 0;
    previous_handler_ = XSetErrorHandler(count_error);
  }
  void TearDown() override {
    service_.reset();
    if (typist_ != nullptr) {
      XSetErrorHandler(previous_handler_);
      XCloseDisplay(typist_);
    }
    if (context_ != nullptr) g_main_context_unref(context_);
  }

  void key(KeySym keysym, bool down) {
    XTestFakeKeyEvent(typist_, XKeysymToKeycode(typist_, keysym), down, CurrentTime);
    XSync(typist_, False);
  }
  // Shift+Control+K down, then up in reverse order, as a hand lets go.
  void press_shift_control_k() {
    key(XK_Shift_L, true);
    key(XK_Control_L, true);
    key(XK_k, true);
  }
  void release_shift_control_k() {
    key(XK_k, false);
    key(XK_Control_L, false);
    key(XK_Shift_L, false);
  }
  // Lets `context` deliver what the server sent for about `duration`.
  static void pump(GMainContext* context, std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      while (g_main_context_iteration(context, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }
  void pump(std::chrono::milliseconds duration) { pump(context_, duration); }

  GMainContext* context_ = nullptr;
  std::unique_ptr<X11ShortcutService> service_;
  std::vector<ShortcutState> states_;
  Display* typist_ = nullptr;
  XErrorHandler previous_handler_ = nullptr;
};

const Shortcut kShiftControlK{.shift = true, .control = true, .code = "KeyK"};
const std::vector kPressAndRelease{ShortcutState::Pressed, ShortcutState::Released};

TEST_F(X11Shortcut, AHeldChordIsOnePressAndOneRelease) {
  ASSERT_TRUE(service_->register_shortcut(kShiftControlK).has_value());
  press_shift_control_k();
  // Longer than the server's auto-repeat delay (660 ms by default), so repeats do arrive.
  pump(std::chrono::milliseconds(1200));
  EXPECT_EQ(states_, std::vector{ShortcutState::Pressed});
  release_shift_control_k();
  pump(std::chrono::milliseconds(200));
  EXPECT_EQ(states_, kPressAndRelease);
}

TEST_F(X11Shortcut, TheKeyboardIsFreeWhileTheChordIsHeld) {
  ASSERT_TRUE(service_->register_shortcut(kShiftControlK).has_value());
  press_shift_control_k();
  pump(std::chrono::milliseconds(200));
  ASSERT_EQ(states_, std::vector{ShortcutState::Pressed});
  // Had the passive grab stayed active, the keyboard would still be ours and this would fail.
  EXPECT_EQ(XGrabKeyboard(typist_, DefaultRootWindow(typist_), False, GrabModeAsync, GrabModeAsync,
                          CurrentTime),
            GrabSuccess);
  XUngrabKeyboard(typist_, CurrentTime);
  XSync(typist_, False);
  release_shift_control_k();
  pump(std::chrono::milliseconds(200));
  EXPECT_EQ(states_, kPressAndRelease);
}

TEST_F(X11Shortcut, CapsLockAndNumLockDoNotDisableIt) {
  ASSERT_TRUE(service_->register_shortcut(kShiftControlK).has_value());
  for (const KeySym lock : {XK_Caps_Lock, XK_Num_Lock}) {
    states_.clear();
    key(lock, true);
    key(lock, false);
    press_shift_control_k();
    release_shift_control_k();
    key(lock, true);
    key(lock, false);
    pump(std::chrono::milliseconds(300));
    EXPECT_EQ(states_, kPressAndRelease) << XKeysymToString(lock);
  }
}

TEST_F(X11Shortcut, EventsXlibAlreadyQueuedAreDelivered) {
  ASSERT_TRUE(service_->register_shortcut(kShiftControlK).has_value());
  press_shift_control_k();
  release_shift_control_k();
  // Registering again makes round trips, which read the chord's events off the socket into
  // Xlib's queue; the socket is quiet afterwards, so only a look at the queue finds them.
  ASSERT_TRUE(service_->register_shortcut(kShiftControlK).has_value());
  pump(std::chrono::milliseconds(300));
  EXPECT_EQ(states_, kPressAndRelease);
}

TEST_F(X11Shortcut, OnlyTheGivenContextDeliversIt) {
  ASSERT_TRUE(service_->register_shortcut(kShiftControlK).has_value());
  press_shift_control_k();
  release_shift_control_k();
  pump(g_main_context_default(), std::chrono::milliseconds(300));
  EXPECT_TRUE(states_.empty());
  pump(std::chrono::milliseconds(300));
  EXPECT_EQ(states_, kPressAndRelease);
}

TEST_F(X11Shortcut, AfterUnregisteringNothingArrives) {
  ASSERT_TRUE(service_->register_shortcut(kShiftControlK).has_value());
  ASSERT_TRUE(service_->unregister_all().has_value());
  press_shift_control_k();
  release_shift_control_k();
  pump(std::chrono::milliseconds(300));
  EXPECT_TRUE(states_.empty());
}

TEST_F(X11Shortcut, AChordAnotherClientHoldsIsRefusedQuietlyAndNothingIsLeftGrabbed) {
  // The typist's connection grabs first, as another application would.
  const KeyCode k = XKeysymToKeycode(typist_, XK_k);
  XGrabKey(typist_, k, ShiftMask | ControlMask, DefaultRootWindow(typist_), False, GrabModeAsync,
           GrabModeAsync);
  XSync(typist_, False);
  const auto refused = service_->register_shortcut(kShiftControlK);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("another"), std::string::npos) << refused.error();
  EXPECT_EQ(g_printed_errors, 0);
  // Once the other client lets go, the same chord is ours, and works.
  XUngrabKey(typist_, k, ShiftMask | ControlMask, DefaultRootWindow(typist_));
  XSync(typist_, False);
  ASSERT_TRUE(service_->register_shortcut(kShiftControlK).has_value());
  press_shift_control_k();
  release_shift_control_k();
  pump(std::chrono::milliseconds(300));
  EXPECT_EQ(states_, kPressAndRelease);
}

TEST_F(X11Shortcut, AKeyWithoutAKeysymIsRefused) {
  const auto refused = service_->register_shortcut(Shortcut{.control = true, .code = "Nope"});
  EXPECT_FALSE(refused.has_value());
}

}  // namespace
}  // namespace corvane::x11
