// One of the two windows on Windows: its host window, the WebView2 controller and view in it,
// its half of the bridge (scripts held, in order, until its page has loaded) and the suspension
// of its page while hidden. The shell (webview2_shell.cpp) makes, wires and rebuilds the views;
// the Linux sibling is pages/web_window. UI thread only.
#pragma once

#include <windows.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "WebView2.h"
#include "core/page_outbox.hpp"
#include "platform/window_table.hpp"
#include "platform/windows/com_handler.hpp"

namespace corvane::win {

class WebWindow {
 public:
  // Where a hidden page stands in its suspension (see sleeps_when_hidden). Settling: hidden,
  // its settle timer running; Suspending: TrySuspend asked for and not answered yet; Suspended:
  // it has succeeded and nothing has undone it. Anything else is Awake.
  enum class Sleep { Awake, Settling, Suspending, Suspended };

  WebWindow() = default;
  ~WebWindow() { *alive_ = false; }  // a suspension's answer still to come finds it gone
  WebWindow(const WebWindow&) = delete;
  WebWindow& operator=(const WebWindow&) = delete;

  WindowConfig config{};
  HWND window = nullptr;
  ComRef<ICoreWebView2Controller> controller;
  ComRef<ICoreWebView2> webview;
  bool ready = false;
  std::string failure;
  std::chrono::milliseconds suspend_delay{};  // how long a hidden page settles before sleeping
  std::function<void(std::string_view)> log;  // one line for the diagnostics log

  // The new view in the window (webview just taken from controller): its bounds, visibility
  // and memory target as the window stands, a see-through background under a transparent
  // page, and none of a browser's keys, menus or gestures.
  void set_up_view();
  // The messages of the host window that concern it alone (its size, place, focus, DPI, the
  // settle timer); nothing for the rest.
  std::optional<LRESULT> handle_message(UINT message, WPARAM wparam, LPARAM lparam);

  // The runtime would resume a suspended view as it becomes visible by itself; asked for
  // before, the page runs again before its first frame is shown rather than after.
  void show();
  void hide();
  // A hidden view is asked to keep little (the runtime trims its caches and may page it out);
  // it gets its normal budget back before it is seen. Only a hint: a runtime too old to take
  // it simply does not answer to the interface.
  void set_memory_target(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level);

  // Hands the page a bridge script, or holds it until the page has loaded; false when the
  // page cannot be reached.
  bool deliver(std::wstring script);
  // The page's navigation completed (or failed): the scripts held run, in order, and a page
  // loaded while hidden (at the start, after a rebuild or a reload) settles as one just hidden.
  void page_loaded();
  // A new document of ours is on its way (a navigation has started): its bridge does not exist
  // until it has loaded, so what is sent meanwhile is held for it.
  void page_loading() { outbox_.loading(); }
  // Reloads the page; the new document settles afresh once loaded. Resumed first: only some
  // calls resume a suspended page by themselves.
  HRESULT reload();
  // The controller closed and the view let go of; the window stays.
  void close_view();
  // A WM_TIMER for the window: true when it was the settle timer's, which it then handles.
  bool on_timer(WPARAM id);

  // (Re)starts the settle delay of a hidden page that sleeps, unless it is already asleep.
  void arm_suspend();
  // Gives up on any suspension: the settle timer and an attempt under way (whose answer is
  // then dropped); with resume, a page that may be asleep is resumed.
  void forget_suspend(bool resume);

 private:
  // ExecuteScript runs scripts in the order they were asked for, which keeps the bridge's order.
  // A suspended page would hold the script until something woke it, and one being suspended
  // would be paused under it: either is woken first, and settles again from now on.
  HRESULT run_script(const std::wstring& script);
  // Only the settings page is suspended while hidden: its timers and animations are worth
  // pausing over the hours it is closed, and waking it again is cheap next to opening a window.
  // The popup is summoned by a shortcut and must answer the first press at once.
  bool sleeps_when_hidden() const { return config.label == WindowLabel::Settings; }
  void on_settle_timer();
  void note(std::string_view line) const {
    if (log) log(line);
  }

  // Until the page's navigation has completed its bridge does not exist yet, and a script run
  // then would be lost: the bridge scripts wait here for it.
  PageOutbox<std::wstring> outbox_;
  Sleep sleep_ = Sleep::Awake;
  // The settle timer while one runs, each with an id of its own so that a tick of one already
  // killed is told apart; and a number per suspension attempt, so an answer to one given up on
  // (the page woken, the web view replaced) is dropped.
  UINT_PTR settle_timer_ = 0;
  UINT_PTR timers_made_ = 0;
  unsigned suspend_attempt_ = 0;
  std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

}  // namespace corvane::win
