#include "platform/linux/pages/show_timing.hpp"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>

#include <glib.h>

namespace corvane::linux_pages {

bool show_timing_wanted() {
  // Read once, at the first call; an empty value counts as unset.
  static const bool wanted = [] {
    const char* value = std::getenv("CORVANE_SHOW_TIMING");
    return value != nullptr && *value != '\0';
  }();
  return wanted;
}

void show_timing(std::string_view window, std::string_view step) {
  if (!show_timing_wanted()) return;
  // g_get_monotonic_time is CLOCK_MONOTONIC, the clock of Python's time.monotonic().
  const double ms = static_cast<double>(g_get_monotonic_time()) / 1000.0;
  // A string_view need not end in a null byte, so its length goes in as the precision.
  std::fprintf(stderr, "show-timing %.*s %.*s %.3f\n", static_cast<int>(window.size()),
               window.data(), static_cast<int>(step.size()), step.data(), ms);
}

bool warm_up_wanted() {
  const char* off = std::getenv("CORVANE_PAGES_NO_WARM_UP");
  return off == nullptr || *off == '\0';
}

ShowTiming::ShowTiming(WindowLabel label, WebKitUserContentManager* content, CallThen call_then)
    : label_(label), content_(content), call_then_(std::move(call_then)) {
  add_task_probe();
}

ShowTiming::~ShowTiming() {
  g_signal_handlers_disconnect_by_data(content_, this);
  if (window_ != nullptr) g_signal_handlers_disconnect_by_data(window_, this);
  if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
}

void ShowTiming::step(std::string_view what) const { show_timing(window_label_name(label_), what); }

// WebKit has no Long Tasks API: a chain of zero-delay timers stands in for one. A task that
// holds the main thread shows as a gap between two links (the chain's own clamp is 4 ms), and
// the longest gap of each quarter second over 20 ms is reported, with whether the result's
// highlight is on screen yet. A hidden page's timers are held back to one a second, so nothing
// is measured while hidden, and showing the page starts a fresh chain: the held-back link
// would otherwise count the time the page was hidden as a task.
void ShowTiming::add_task_probe() {
  static constexpr char kProbe[] = R"js(
(() => {
  let chain = 0, highlighted = false;
  const start = () => {
    const mine = ++chain;
    let last = performance.now(), worst = 0, since = last;
    const tick = () => {
      if (mine !== chain) return;
      const now = performance.now();
      worst = Math.max(worst, now - last);
      last = now;
      if (now - since >= 250) {
        const shown = document.querySelector('.result-text .added') !== null;
        if (worst > 20 || shown !== highlighted) {
          window.webkit.messageHandlers.corvaneProbe.postMessage(`${worst.toFixed(1)} ${shown ? 1 : 0}`);
        }
        highlighted = shown;
        worst = 0;
        since = now;
      }
      setTimeout(tick, 0);
    };
    setTimeout(tick, 0);
  };
  document.addEventListener('visibilitychange', () => {
    if (document.hidden) chain++;
    else start();
  });
  if (!document.hidden) start();
})();
)js";
  WebKitUserScript* probe =
      webkit_user_script_new(kProbe, WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END, nullptr, nullptr);
  webkit_user_content_manager_add_script(content_, probe);
  webkit_user_script_unref(probe);
  g_signal_connect(
      content_, "script-message-received::corvaneProbe",
      G_CALLBACK(+[](WebKitUserContentManager*, WebKitJavascriptResult* result, gpointer self) {
        JSCValue* value = webkit_javascript_result_get_js_value(result);
        gchar* text = jsc_value_to_string(value);
        static_cast<ShowTiming*>(self)->step(std::string("task ") + text);
        g_free(text);
      }),
      this);
  webkit_user_content_manager_register_script_message_handler(content_, "corvaneProbe");
}

// The steps of one showing: the map, the view's first draw, the page's first frame after it (a
// requestAnimationFrame answered, so after everything sent to the page before the show), and
// the view's first draw after that frame, each once.
void ShowTiming::showing(GtkWindow* window, WebKitWebView* view, bool page_ready) {
  step("show");
  if (window_ == nullptr) {
    window_ = window;
    view_ = view;
    g_signal_connect(window_, "map-event", G_CALLBACK(+[](GtkWidget*, GdkEvent*, gpointer self) {
                       static_cast<ShowTiming*>(self)->step("mapped");
                       return FALSE;
                     }),
                     this);
    g_signal_connect_after(view_, "draw",
                           G_CALLBACK(+[](GtkWidget*, cairo_t*, gpointer self_pointer) {
                             auto* self = static_cast<ShowTiming*>(self_pointer);
                             if (self->draws_ == 0) self->step("view drawn");
                             ++self->draws_;
                             if (self->page_framed_ && !self->frame_drawn_) {
                               self->frame_drawn_ = true;
                               self->step("frame drawn");
                             }
                             return FALSE;
                           }),
                           this);
  }
  draws_ = 0;
  page_framed_ = false;
  frame_drawn_ = false;
  if (!page_ready) return;
  static constexpr char kFrame[] =
      "await new Promise((resolve) => requestAnimationFrame(() => resolve())); return 1;";
  call_then_(kFrame, [this] {
    step("page frame");
    page_framed_ = true;
  });
}

std::function<void()> ShowTiming::delivering() {
  step("deliver");
  return [this] { step("delivered"); };
}

}  // namespace corvane::linux_pages
