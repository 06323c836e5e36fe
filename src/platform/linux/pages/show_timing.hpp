// A benchmark aid, off unless CORVANE_SHOW_TIMING is set: one line on standard error for each
// step of showing a window ("show-timing popup mapped 1234.567"), stamped in milliseconds of the
// monotonic clock, which the benchmark reads too, and a probe of the tasks that hold the page's
// main thread. It names steps only, never what a page holds.
#pragma once

#include <functional>
#include <string_view>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "platform/desktop.hpp"

namespace corvane::linux_pages {

bool show_timing_wanted();
void show_timing(std::string_view window, std::string_view step);
// False when the benchmark compares the first showing without the popup's warm-up
// (CORVANE_PAGES_NO_WARM_UP set).
bool warm_up_wanted();

// One window's record, made only when show_timing_wanted().
class ShowTiming {
 public:
  // Runs `body` in the window's page, then `then` once it has answered (never after the window
  // is gone).
  using CallThen = std::function<void(const char* body, std::function<void()> then)>;
  // Before the page loads: the task probe goes into its content.
  ShowTiming(WindowLabel label, WebKitUserContentManager* content, CallThen call_then);
  ~ShowTiming();  // before the window and its view go: it watches both
  ShowTiming(const ShowTiming&) = delete;
  ShowTiming& operator=(const ShowTiming&) = delete;

  void step(std::string_view what) const;
  // The window is about to be shown: this showing's steps are timed from here.
  void showing(GtkWindow* window, WebKitWebView* view, bool page_ready);
  // A bridge message is about to run in the hidden window; what it returns is called once the
  // page has run it.
  std::function<void()> delivering();

 private:
  void add_task_probe();

  WindowLabel label_;
  WebKitUserContentManager* content_;
  CallThen call_then_;
  GtkWindow* window_ = nullptr;  // watched from the first showing on
  WebKitWebView* view_ = nullptr;
  int draws_ = 0;  // draws of the view since the window was last shown
  // The page's first frame of this showing has been answered, and whether the view has drawn
  // since: the first such draw is the one that puts this showing's page on screen.
  bool page_framed_ = false;
  bool frame_drawn_ = false;
};

}  // namespace corvane::linux_pages
