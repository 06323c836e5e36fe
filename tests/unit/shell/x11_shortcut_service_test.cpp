// The global shortcut against a real X server: skipped without DISPLAY; scripts/suites/40-display
// runs it under Xvfb.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include <gtk/gtk.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

#include "platform/linux/shell/x11_shortcut_service.hpp"

namespace corvane::linux_shell {
namespace {

class X11Shortcut : public ::testing::Test {
 protected:
  void SetUp() override {
    if (std::getenv("DISPLAY") == nullptr || !gtk_init_check(nullptr, nullptr)) {
      GTEST_SKIP() << "no X display";
    }
    auto created = X11ShortcutService::create();
    ASSERT_TRUE(created.has_value()) << created.error();
    service_ = std::move(*created);
    service_->set_handler([this](ShortcutState state) { states_.push_back(state); });
    // A second client types, the way a user's keyboard reaches the server.
    typist_ = XOpenDisplay(nullptr);
    ASSERT_NE(typist_, nullptr);
  }
  void TearDown() override {
    service_.reset();
    if (typist_ != nullptr) XCloseDisplay(typist_);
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
  // Lets the main loop deliver what the server sent for about `duration`.
  void pump(std::chrono::milliseconds duration) {
    const auto end = std::chrono::steady_clock::now() + duration;
    while (std::chrono::steady_clock::now() < end) {
      while (g_main_context_iteration(nullptr, FALSE)) {
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
  }

  std::unique_ptr<X11ShortcutService> service_;
  std::vector<ShortcutState> states_;
  Display* typist_ = nullptr;
};

const Shortcut kShiftControlK{.shift = true, .control = true, .code = "KeyK"};

TEST_F(X11Shortcut, AHeldChordIsOnePressAndOneRelease) {
  ASSERT_TRUE(service_->register_shortcut(kShiftControlK).has_value());
  press_shift_control_k();
  // Longer than the server's auto-repeat delay (660 ms by default), so repeats do arrive.
  pump(std::chrono::milliseconds(1200));
  release_shift_control_k();
  pump(std::chrono::milliseconds(200));
  EXPECT_EQ(states_, (std::vector{ShortcutState::Pressed, ShortcutState::Released}));
}

TEST_F(X11Shortcut, CapsLockDoesNotDisableIt) {
  ASSERT_TRUE(service_->register_shortcut(kShiftControlK).has_value());
  key(XK_Caps_Lock, true);
  key(XK_Caps_Lock, false);
  press_shift_control_k();
  release_shift_control_k();
  key(XK_Caps_Lock, true);
  key(XK_Caps_Lock, false);
  pump(std::chrono::milliseconds(300));
  EXPECT_EQ(states_, (std::vector{ShortcutState::Pressed, ShortcutState::Released}));
}

TEST_F(X11Shortcut, AfterUnregisteringNothingArrives) {
  ASSERT_TRUE(service_->register_shortcut(kShiftControlK).has_value());
  ASSERT_TRUE(service_->unregister_all().has_value());
  press_shift_control_k();
  release_shift_control_k();
  pump(std::chrono::milliseconds(300));
  EXPECT_TRUE(states_.empty());
}

TEST_F(X11Shortcut, AChordAnotherClientHoldsIsRefusedAndNothingIsLeftGrabbed) {
  // The typist's connection grabs first, as another application would.
  const KeyCode k = XKeysymToKeycode(typist_, XK_k);
  XGrabKey(typist_, k, ShiftMask | ControlMask, DefaultRootWindow(typist_), False, GrabModeAsync,
           GrabModeAsync);
  XSync(typist_, False);
  const auto refused = service_->register_shortcut(kShiftControlK);
  ASSERT_FALSE(refused.has_value());
  EXPECT_NE(refused.error().find("another"), std::string::npos) << refused.error();
  // Once the other client lets go, the same chord is ours.
  XUngrabKey(typist_, k, ShiftMask | ControlMask, DefaultRootWindow(typist_));
  XSync(typist_, False);
  EXPECT_TRUE(service_->register_shortcut(kShiftControlK).has_value());
}

TEST_F(X11Shortcut, AKeyWithoutAKeysymIsRefused) {
  const auto refused = service_->register_shortcut(Shortcut{.control = true, .code = "Nope"});
  EXPECT_FALSE(refused.has_value());
}

}  // namespace
}  // namespace corvane::linux_shell
