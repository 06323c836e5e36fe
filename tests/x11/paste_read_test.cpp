// The paste against the real X server (Xvfb with openbox): a target application that fetches
// the rewrite late still gets it, a clipboard manager fetching it at once does not end the
// wait, and the user's clipboard is byte-identical afterwards. The target and the manager are
// X clients of their own, each on its own connection and thread. Skips without a display.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.hpp"
#include "eventually.hpp"
#include "platform/linux/x11/x11_desktop.hpp"
#include "raw_client.hpp"
#include "xclip.hpp"

// Xlib's macros (None, Bool, Status) would clash with GoogleTest's names; it comes last.
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/Xfixes.h>
#include <X11/keysym.h>

namespace corvane::testing {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// Fetches CLIPBOARD as UTF8_STRING into a property of `window`; nothing when refused or silent.
std::optional<std::string> fetch_clipboard_text(Display* display, Window window) {
  const Atom clipboard = XInternAtom(display, "CLIPBOARD", False);
  const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
  const Atom property = XInternAtom(display, "CORVANE_TEST_PASTE", False);
  XConvertSelection(display, clipboard, utf8, property, window, CurrentTime);
  XFlush(display);
  const auto deadline = Clock::now() + 2s;
  while (Clock::now() < deadline) {
    XEvent event;
    if (XCheckTypedWindowEvent(display, window, SelectionNotify, &event)) {
      if (event.xselection.property == None) return std::nullopt;
      Atom type;
      int format;
      unsigned long count, after;
      unsigned char* data = nullptr;
      XGetWindowProperty(display, window, property, 0, 1 << 20, True, AnyPropertyType, &type,
                         &format, &count, &after, &data);
      std::string text(reinterpret_cast<char*>(data), count);
      if (data) XFree(data);
      return text;
    }
    std::this_thread::sleep_for(2ms);
  }
  return std::nullopt;
}

// An application window that pastes when it receives Ctrl+V: after `delay`, or never.
class PasteTarget {
 public:
  explicit PasteTarget(std::optional<std::chrono::milliseconds> delay) : delay_(delay) {
    display_ = XOpenDisplay(nullptr);
    window_ = XCreateSimpleWindow(display_, DefaultRootWindow(display_), 40, 40, 300, 200, 0, 0,
                                  0xFFFFFF);
    XWMHints hints{};
    hints.flags = InputHint;
    hints.input = True;
    XSetWMHints(display_, window_, &hints);
    XSelectInput(display_, window_, KeyPressMask | StructureNotifyMask);
    XMapWindow(display_, window_);
    XSync(display_, False);
    thread_ = std::thread([this] { run(); });
  }
  ~PasteTarget() {
    stop_ = true;
    thread_.join();
    XDestroyWindow(display_, window_);
    XCloseDisplay(display_);
  }
  Window window() const { return window_; }
  std::vector<std::string> pasted() {
    std::lock_guard lock(mutex_);
    return pasted_;
  }

 private:
  void run() {
    const KeyCode v = XKeysymToKeycode(display_, XK_v);
    bool pending = false;
    Clock::time_point paste_at{};
    while (!stop_) {
      while (XPending(display_) > 0) {
        XEvent event;
        XNextEvent(display_, &event);
        if (event.type == KeyPress && event.xkey.keycode == v && (event.xkey.state & ControlMask) &&
            delay_) {
          pending = true;
          paste_at = Clock::now() + *delay_;
        }
      }
      if (pending && Clock::now() >= paste_at) {
        pending = false;
        auto text = fetch_clipboard_text(display_, window_);
        std::lock_guard lock(mutex_);
        pasted_.push_back(text.value_or("<refused>"));
      }
      std::this_thread::sleep_for(2ms);
    }
  }
  std::optional<std::chrono::milliseconds> delay_;
  Display* display_;
  Window window_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<std::string> pasted_;
};

// A clipboard manager: owns CLIPBOARD_MANAGER and fetches every new clipboard text at once.
class ClipboardManager {
 public:
  ClipboardManager() : client_([this](RawClient& c, XEvent& e) { handle(c, e); }) {
    Display* display = client_.display();
    int error_base = 0;
    XFixesQueryExtension(display, &event_base_, &error_base);
    XFixesSelectSelectionInput(display, client_.window(), client_.atom("CLIPBOARD"),
                               XFixesSetSelectionOwnerNotifyMask);
    XSetSelectionOwner(display, client_.atom("CLIPBOARD_MANAGER"), client_.window(), CurrentTime);
    XSync(display, False);
    client_.start();
  }
  std::vector<std::string> fetched() {
    std::lock_guard lock(mutex_);
    return fetched_;
  }

 private:
  void handle(RawClient& c, XEvent& event) {
    if (event.type != event_base_ + XFixesSelectionNotify) return;
    const auto& notify = reinterpret_cast<const XFixesSelectionNotifyEvent&>(event);
    if (notify.owner == None) return;
    auto text = fetch_clipboard_text(c.display(), c.window());
    std::lock_guard lock(mutex_);
    fetched_.push_back(text.value_or("<refused>"));
  }
  int event_base_ = 0;
  std::mutex mutex_;
  std::vector<std::string> fetched_;
  RawClient client_;  // last: its thread stops before the rest goes
};

struct ReadCase {
  const char* name;
  std::optional<std::chrono::milliseconds> target_delay;
  std::vector<std::string> target_gets;
  std::chrono::milliseconds at_least;   // the paste lasts this long at least...
  std::chrono::milliseconds less_than;  // ...and ends before this
};

class PasteOnX11 : public ::testing::TestWithParam<ReadCase> {};

TEST_P(PasteOnX11, RestoresAfterTheTargetsReadOrAtTheBound) {
  if (std::getenv("DISPLAY") == nullptr) GTEST_SKIP() << "no DISPLAY; run under with-display";
  const ReadCase& c = GetParam();
  const std::string rewrite = "검토 부탁드립니다.";
  auto desktop = x11::create_x11_desktop();
  ASSERT_TRUE(desktop.has_value()) << desktop.error();
  auto users_app = x11::create_x11_clipboard();
  ASSERT_TRUE(users_app.has_value());
  const std::vector<ClipboardEntry> users_content{
      {"UTF8_STRING", {'b', 'e', 'f', 'o', 'r', 'e', '\n'}},
      {"text/html", {'<', 'b', '>', 0xEC, 0x95, 0x88, 0, 0xFF}}};
  (*users_app)->restore_snapshot({users_content});
  ClipboardManager manager;
  PasteTarget target(c.target_delay);
  ASSERT_TRUE(eventually([&] {
    desktop->foreground->activate(target.window());
    std::this_thread::sleep_for(50ms);
    return desktop->foreground->current() == target.window();
  })) << "the target window never came to the front";

  CaptureDesktop capture{
      *desktop->clipboard, *desktop->keyboard, *desktop->foreground, system_clock(), {}};
  std::atomic<WindowHandle> last{target.window()};
  const auto start = Clock::now();
  const PasteOutcome outcome = paste_replacement(capture, last, rewrite, [] {});
  const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - start);

  EXPECT_EQ(outcome, PasteOutcome::Pasted);
  EXPECT_EQ(target.pasted(), c.target_gets);
  EXPECT_GE(took, c.at_least);
  EXPECT_LT(took, c.less_than);
  ASSERT_TRUE(eventually([&] { return !manager.fetched().empty(); }))
      << "the manager never fetched the rewrite";
  EXPECT_EQ(manager.fetched().front(), rewrite) << "the manager read it at once";
  for (const auto& entry : users_content) {
    EXPECT_EQ(xclip_paste(entry.format), entry.data) << entry.format << " byte-identical";
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PasteOnX11,
    ::testing::Values(
        // Reads 1.5 s after Ctrl+V: a fixed 700 ms restore would have handed it "before".
        ReadCase{"TargetReadsLate", 1500ms, {"검토 부탁드립니다."}, 1500ms, 2900ms},
        ReadCase{"TargetReadsAtOnce", 0ms, {"검토 부탁드립니다."}, 50ms, 1000ms},
        // The manager's read alone never ends the wait: the bound does.
        ReadCase{"TargetNeverReads", std::nullopt, {}, 3000ms, 4500ms}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::testing
