#include "platform/windows/web_window.hpp"

#include <utility>

#include "platform/windows/win_error.hpp"

namespace corvane::win {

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
  if (!loaded || !webview) {
    waiting_.push_back(std::move(script));
    return true;
  }
  return SUCCEEDED(run_script(script));
}

void WebWindow::page_loaded() {
  // A failed load (or a navigation elsewhere, which is cancelled) leaves whatever document
  // there is; holding the scripts back would only let them pile up.
  loaded = true;
  std::vector<std::wstring> held = std::move(waiting_);
  waiting_.clear();
  for (const std::wstring& script : held) {
    if (FAILED(run_script(script))) note("a bridge message could not reach its page");
  }
  arm_suspend();
}

HRESULT WebWindow::reload() {
  forget_suspend(true);
  loaded = false;
  return webview->Reload();
}

void WebWindow::close_view() {
  forget_suspend(false);
  if (controller) controller->Close();
  controller.reset();
  webview.reset();
  ready = false;
  loaded = false;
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
  if (IsWindowVisible(window) || !webview || !loaded || !waiting_.empty()) return;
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
