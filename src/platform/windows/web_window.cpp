#include "platform/windows/web_window.hpp"

#include <utility>

#include "core/page_scripts.hpp"
#include "platform/windows/host_window.hpp"
#include "platform/windows/win_error.hpp"

namespace corvane::win {

void WebWindow::set_up_view() {
  RECT bounds;
  GetClientRect(window, &bounds);
  controller->put_Bounds(bounds);
  // Hidden, unless it is a rebuild under a window the user has open.
  controller->put_IsVisible(IsWindowVisible(window) ? TRUE : FALSE);
  if (!IsWindowVisible(window)) {
    set_memory_target(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
  }
  if (config.transparent) {
    // Transparent under the page, whose own background is transparent too: with a host
    // window that draws nothing, only the panel is painted and the desktop shows around it.
    if (auto controller2 =
            query<ICoreWebView2Controller2>(controller.get(), IID_ICoreWebView2Controller2)) {
      controller2->put_DefaultBackgroundColor(COREWEBVIEW2_COLOR{0, 0, 0, 0});
    }
  }
  ComRef<ICoreWebView2Settings> settings;
  if (SUCCEEDED(webview->get_Settings(settings.put()))) {
    const BOOL developer = page_developer_tools_wanted() ? TRUE : FALSE;
    settings->put_AreDevToolsEnabled(developer);
    settings->put_AreDefaultContextMenusEnabled(developer);
    settings->put_IsStatusBarEnabled(FALSE);
    settings->put_IsWebMessageEnabled(TRUE);
    // A browser's keys, zoom and gestures have no place in these two windows: F5 or
    // Ctrl+Shift+R would reload the page (losing a rewrite or settings being typed), Ctrl+P
    // print it, Ctrl+F search it, Ctrl+wheel or a pinch zoom it. Editing keys stay. Each
    // switch is only there on a runtime new enough to know it.
    settings->put_IsZoomControlEnabled(FALSE);
    // Developer tools open by their keys when they are wanted at all.
    if (auto settings3 =
            query<ICoreWebView2Settings3>(settings.get(), IID_ICoreWebView2Settings3)) {
      settings3->put_AreBrowserAcceleratorKeysEnabled(developer);
    }
    if (auto settings5 =
            query<ICoreWebView2Settings5>(settings.get(), IID_ICoreWebView2Settings5)) {
      settings5->put_IsPinchZoomEnabled(FALSE);
    }
    if (auto settings6 =
            query<ICoreWebView2Settings6>(settings.get(), IID_ICoreWebView2Settings6)) {
      settings6->put_IsSwipeNavigationEnabled(FALSE);
    }
  }
}

std::optional<LRESULT> WebWindow::handle_message(UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_SIZE:
      if (controller) {
        RECT bounds;
        GetClientRect(window, &bounds);
        controller->put_Bounds(bounds);
      }
      return 0;
    case WM_SETFOCUS:
      if (controller) controller->MoveFocus(COREWEBVIEW2_MOVE_FOCUS_REASON_PROGRAMMATIC);
      return 0;
    case WM_TIMER:
      if (!on_timer(wparam)) return std::nullopt;
      return 0;
    case WM_MOVE:
      // Drop-downs, the IME's candidate window and accessibility rectangles are placed from
      // where the web view believes its window is.
      if (controller) controller->NotifyParentWindowPositionChanged();
      return 0;
    case WM_GETMINMAXINFO:
      if (config.min_width > 0) {
        // The minimum is the page's, so the frame comes on top of it.
        const SIZE least = frame_size_for_client(config, config.min_width, config.min_height,
                                                 GetDpiForWindow(window));
        auto* limits = reinterpret_cast<MINMAXINFO*>(lparam);
        limits->ptMinTrackSize.x = least.cx;
        limits->ptMinTrackSize.y = least.cy;
      }
      return 0;
    case WM_DPICHANGED: {
      const RECT* suggested = reinterpret_cast<const RECT*>(lparam);
      SetWindowPos(window, nullptr, suggested->left, suggested->top,
                   suggested->right - suggested->left, suggested->bottom - suggested->top,
                   SWP_NOZORDER | SWP_NOACTIVATE);
      return 0;
    }
    default: return std::nullopt;
  }
}

void WebWindow::show() {
  forget_suspend(true);
  // A minimised window shown again would stay a taskbar button.
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  ShowWindow(window, SW_SHOW);
  set_memory_target(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_NORMAL);
  if (controller) controller->put_IsVisible(TRUE);
}

void WebWindow::hide() {
  if (controller) controller->put_IsVisible(FALSE);
  set_memory_target(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL_LOW);
  ShowWindow(window, SW_HIDE);
  arm_suspend();
}

void WebWindow::set_memory_target(COREWEBVIEW2_MEMORY_USAGE_TARGET_LEVEL level) {
  if (auto view = query<ICoreWebView2_19>(webview.get(), IID_ICoreWebView2_19)) {
    view->put_MemoryUsageTargetLevel(level);
  }
}

bool WebWindow::deliver(std::wstring script) {
  // Loaded only between a completed navigation of the view and the view's closing, so a script
  // run at once always has a view to run in.
  HRESULT ran = S_OK;
  outbox_.send(std::move(script), [&](const std::wstring& held) { ran = run_script(held); });
  return SUCCEEDED(ran);
}

void WebWindow::page_loaded() {
  // A failed load (or a navigation elsewhere, which is cancelled) leaves whatever document
  // there is; holding the scripts back would only let them pile up.
  outbox_.loaded([&](const std::wstring& script) {
    if (FAILED(run_script(script))) note("a bridge message could not reach its page");
  });
  arm_suspend();
}

HRESULT WebWindow::reload() {
  forget_suspend(true);
  outbox_.loading();
  return webview->Reload();
}

void WebWindow::close_view() {
  forget_suspend(false);
  if (controller) controller->Close();
  controller.reset();
  webview.reset();
  ready = false;
  outbox_.loading();  // what is sent until the next view's page has loaded waits for it
  failure.clear();
}

bool WebWindow::on_timer(WPARAM id) {
  if (sleep_ != Sleep::Settling || id != settle_timer_) return false;
  on_settle_timer();
  return true;
}

HRESULT WebWindow::run_script(const std::wstring& script) {
  const bool settling = sleep_ != Sleep::Awake;
  if (settling) forget_suspend(true);
  const HRESULT result = webview->ExecuteScript(script.c_str(), nullptr);
  if (settling) arm_suspend();
  return result;
}

void WebWindow::arm_suspend() {
  if (!sleeps_when_hidden() || sleep_ == Sleep::Suspending || sleep_ == Sleep::Suspended ||
      IsWindowVisible(window)) {
    return;
  }
  if (settle_timer_ != 0) KillTimer(window, settle_timer_);
  settle_timer_ = ++timers_made_;
  sleep_ = Sleep::Settling;
  const auto delay = static_cast<UINT>(suspend_delay.count());
  // Without the timer the page merely stays awake.
  if (SetTimer(window, settle_timer_, delay, nullptr) == 0) {
    settle_timer_ = 0;
    sleep_ = Sleep::Awake;
  }
}

void WebWindow::forget_suspend(bool resume) {
  if (settle_timer_ != 0) KillTimer(window, settle_timer_);
  settle_timer_ = 0;
  if (resume && (sleep_ == Sleep::Suspending || sleep_ == Sleep::Suspended)) {
    if (auto view = query<ICoreWebView2_3>(webview.get(), IID_ICoreWebView2_3)) view->Resume();
  }
  sleep_ = Sleep::Awake;
  ++suspend_attempt_;
}

// The page has been hidden and quiet for the settle delay. Suspending is only a saving: a
// runtime too old for it, a refusal or a failure leaves the page awake, as it was.
void WebWindow::on_settle_timer() {
  KillTimer(window, settle_timer_);
  settle_timer_ = 0;
  sleep_ = Sleep::Awake;
  // A page still loading, or with scripts waiting for it, is not done; its load arms the
  // timer again.
  if (IsWindowVisible(window) || !webview || !outbox_.is_loaded() || outbox_.holds_any()) return;
  auto view = query<ICoreWebView2_3>(webview.get(), IID_ICoreWebView2_3);
  if (!view) return;
  const unsigned attempt = ++suspend_attempt_;
  const std::string name(window_label_name(config.label));
  auto completed = make_handler<ICoreWebView2TrySuspendCompletedHandler,
                                &IID_ICoreWebView2TrySuspendCompletedHandler>(
      [this, attempt, name, alive = alive_](HRESULT error, BOOL succeeded) -> HRESULT {
        if (!*alive || attempt != suspend_attempt_ || sleep_ != Sleep::Suspending) return S_OK;
        sleep_ = Sleep::Awake;
        if (FAILED(error)) {
          note(hresult_error(("the " + name + " page could not be suspended").c_str(), error));
        } else if (!succeeded) {
          note("the runtime did not suspend the " + name + " page");
        } else {
          sleep_ = Sleep::Suspended;
        }
        return S_OK;
      });
  // Marked before asking: the answer may come within the call.
  sleep_ = Sleep::Suspending;
  if (const HRESULT asked = view->TrySuspend(completed.get()); FAILED(asked)) {
    sleep_ = Sleep::Awake;
    note(hresult_error(("the " + name + " page cannot be suspended").c_str(), asked));
  }
}

}  // namespace corvane::win
