// From the editor's clipboard change to the end of the grab, with mousepad as the editor and
// the real X11 clipboard, keyboard and foreground window (goal: under 30 ms beyond the change;
// the 10 ms poll is the floor). Run inside scripts/with-display; needs mousepad and xdotool.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <X11/Xlib.h>
#include <X11/extensions/Xfixes.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "capture/capture.hpp"
#include "platform/linux/x11/x11_desktop.hpp"

using namespace std::chrono;
using namespace std::chrono_literals;

namespace {

// The grab runs on real time and real sleeps, so its polling costs what it costs in use. Because
// the keyboard and the owner watcher stamp with the same steady clock, their times can be compared
// with and subtracted from those taken in main.
class SteadyClock : public corvane::Clock {
 public:
  steady_clock::time_point now() override { return steady_clock::now(); }
  void sleep_for(milliseconds d) override { std::this_thread::sleep_for(d); }
};

// Notes when the Ctrl+C went out, so the clipboard change that follows can be matched to it.
class TimedKeyboard : public corvane::Keyboard {
 public:
  // Keeps only a reference, so the wrapped keyboard must outlive this object.
  explicit TimedKeyboard(corvane::Keyboard& real) : real_(real) {}
  bool is_down(corvane::WatchedKey key) override { return real_.is_down(key); }
  void send_chord(corvane::KeyChord chord) override {
    // Stamped before the keys go out: a change caused by this chord then can't carry an earlier
    // time than the stamp, and the search in the watcher finds it.
    sent = steady_clock::now();
    real_.send_chord(chord);
  }
  // Holds the latest chord only; each send overwrites it, so main reads it before the next run.
  steady_clock::time_point sent;

 private:
  corvane::Keyboard& real_;
};

// A bystander on its own connection that stamps every change of the clipboard's owner.
class OwnerWatcher {
 public:
  OwnerWatcher() : display_(XOpenDisplay(nullptr)) {
    int event_base = 0, error_base = 0;
    XFixesQueryExtension(display_, &event_base, &error_base);
    // The server assigns extension event numbers at run time, so the thread needs this base to
    // recognise the selection event.
    event_base_ = event_base;
    // Never mapped; it exists only as the window the owner events are addressed to.
    const Window w =
        XCreateSimpleWindow(display_, DefaultRootWindow(display_), 0, 0, 1, 1, 0, 0, 0);
    XFixesSelectSelectionInput(display_, w, XInternAtom(display_, "CLIPBOARD", False),
                               XFixesSetSelectionOwnerNotifyMask);
    XFlush(display_);
    // From here until the join in the destructor only this thread touches the connection, so the
    // Xlib calls need no lock; the mutex covers just the list of stamps.
    thread_ = std::thread([this] {
      while (!stop_) {
        while (XPending(display_) > 0) {
          XEvent e;
          XNextEvent(display_, &e);
          if (e.type == event_base_ + XFixesSelectionNotify) {
            std::lock_guard lock(mutex_);
            changes_.push_back(steady_clock::now());
          }
        }
        // A stamp is the moment of noticing, so it can trail the real change by this sleep or a
        // little more, and the measured latency comes out shorter by as much.
        std::this_thread::sleep_for(200us);
      }
    });
  }
  ~OwnerWatcher() {
    // The order matters: the thread must have left its loop before the connection it reads from is
    // closed.
    stop_ = true;
    thread_.join();
    XCloseDisplay(display_);
  }
  std::optional<steady_clock::time_point> first_change_after(steady_clock::time_point t) {
    std::lock_guard lock(mutex_);
    for (auto c : changes_) {
      // Stamps are appended in time order, so the first match is the earliest change at or after
      // t, and later owner changes don't count. No match gives nullopt.
      if (c >= t) return c;
    }
    return std::nullopt;
  }

 private:
  Display* display_;
  int event_base_ = 0;
  std::atomic<bool> stop_{false};
  std::mutex mutex_;
  std::vector<steady_clock::time_point> changes_;
  std::thread thread_;
};

bool sh(const std::string& command) { return std::system(command.c_str()) == 0; }

}  // namespace

int main() {
  const std::string file = "/tmp/corvane-grab-bench.txt";
  std::ofstream(file) << "내일 회의 자료 좀 보내줘. 오늘 안에 부탁해\n";
  // Started through a shell that leaves at once: a window of a child process of ours would be
  // taken for one of our own windows, and the grab would ignore the press.
  pid_t editor = -1;
  if (FILE* shell = popen(
          ("mousepad --disable-server " + file + " >/dev/null 2>&1 & echo $!").c_str(), "r")) {
    if (std::fscanf(shell, "%d", &editor) != 1) editor = -1;
    pclose(shell);
  }
  if (editor < 0 || !sh("xdotool search --sync --onlyvisible --class mousepad windowactivate "
                        "--sync >/dev/null 2>&1")) {
    std::fprintf(stderr, "grab_latency_bench: mousepad did not start\n");
    return 1;
  }
  std::this_thread::sleep_for(1s);
  sh("xdotool key --clearmodifiers ctrl+a");
  std::this_thread::sleep_for(300ms);

  auto desktop = corvane::x11::create_x11_desktop();
  if (!desktop) {
    std::fprintf(stderr, "grab_latency_bench: %s\n", desktop.error().c_str());
    return 1;
  }
  OwnerWatcher watcher;
  SteadyClock clock;
  TimedKeyboard keyboard(*desktop->keyboard);
  corvane::CaptureDesktop capture{
      *desktop->clipboard, keyboard, *desktop->foreground, clock, [](std::string_view line) {
        if (std::getenv("CORVANE_BENCH_VERBOSE"))
          std::fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
      }};
  std::atomic<corvane::WindowHandle> last{0};

  std::vector<double> after_change, total;
  for (int run = 0; run < 15; ++run) {
    std::string grabbed;
    corvane::PopupReason reason{};
    const auto start = steady_clock::now();
    corvane::grab_selection(capture, last, [&](corvane::PopupReason r, std::string text) {
      reason = r;
      grabbed = std::move(text);
    });
    const auto end = steady_clock::now();
    auto change = watcher.first_change_after(keyboard.sent);
    if (reason != corvane::PopupReason::Grabbed || !change) {
      std::fprintf(stderr, "grab_latency_bench: run %d grabbed nothing\n", run);
      continue;
    }
    after_change.push_back(duration<double, std::milli>(end - *change).count());
    total.push_back(duration<double, std::milli>(end - start).count());
    std::this_thread::sleep_for(100ms);
  }
  kill(editor, SIGTERM);
  if (after_change.empty()) return 1;
  std::ranges::sort(after_change);
  std::ranges::sort(total);
  std::printf(
      "grab from mousepad (%zu runs): change -> grab end median %.1f ms, max %.1f ms; "
      "whole grab median %.1f ms (goal: < 30 ms beyond the change)\n",
      after_change.size(), after_change[after_change.size() / 2], after_change.back(),
      total[total.size() / 2]);
  return 0;
}
