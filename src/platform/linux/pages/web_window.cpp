#include "platform/linux/pages/web_window.hpp"

#include <functional>
#include <memory>
#include <string_view>
#include <utility>

#include <gdk/gdkx.h>

#include "core/page_scripts.hpp"
#include "platform/linux/pages/asset_scheme.hpp"
#include "platform/linux/pages/window_shape.hpp"

namespace corvane::linux_pages {
namespace {

const char* termination_reason(WebKitWebProcessTerminationReason reason) {
  switch (reason) {
    case WEBKIT_WEB_PROCESS_CRASHED: return "it crashed";
    case WEBKIT_WEB_PROCESS_EXCEEDED_MEMORY_LIMIT: return "it went over its memory limit";
    default: return "it was ended";
  }
}

guint32 x_server_time(GtkWindow* window) {
  GdkWindow* gdk_window = gtk_widget_get_window(GTK_WIDGET(window));
  if (gdk_window != nullptr && GDK_IS_X11_WINDOW(gdk_window)) {
    return gdk_x11_get_server_time(gdk_window);
  }
  return GDK_CURRENT_TIME;
}

// Frees what a call into the page answered; false when the call was cancelled because its
// window is gone, so that the answer must not touch the window.
bool answered(JSCValue* value, GError* error) {
  if (value != nullptr) g_object_unref(value);
  const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
  if (error != nullptr) g_error_free(error);
  return !cancelled;
}

// What to do once the page has answered a call; freed with the answer.
struct Answer {
  std::function<void()> then;
};

}  // namespace

WebWindow::WebWindow(const WindowConfig& config, WebWindowEvents events)
    : config_(config), events_(std::move(events)) {}

std::expected<std::unique_ptr<WebWindow>, std::string> WebWindow::create(const WindowConfig& config,
                                                                         WebKitWebContext* context,
                                                                         WebWindowEvents events,
                                                                         WebKitWebView* related) {
  std::unique_ptr<WebWindow> self(new WebWindow(config, std::move(events)));
  const std::string name(window_label_name(config.label));

  self->content_ = webkit_user_content_manager_new();
  const std::string script = page_label_script(window_label_name(config.label));
  WebKitUserScript* user_script =
      webkit_user_script_new(script.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                             WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
  webkit_user_content_manager_add_script(self->content_, user_script);
  webkit_user_script_unref(user_script);
  if (show_timing_wanted()) {
    WebWindow* raw = self.get();
    self->timing_ = std::make_unique<ShowTiming>(
        config.label, self->content_, [raw](const char* body, std::function<void()> then) {
          raw->call_then(body, std::move(then));
        });
  }
  // Connected before registering, so no message can arrive unheard.
  g_signal_connect(self->content_, "script-message-received::corvane",
                   G_CALLBACK(&WebWindow::on_script_message), self.get());
  if (!webkit_user_content_manager_register_script_message_handler(self->content_, "corvane")) {
    return std::unexpected("the " + name + " window could not register its message handler");
  }

  // The related view brings its context with it; each view still has its own content manager,
  // so the label script and the message handler stay per window.
  GtkWidget* view = related != nullptr
                        ? GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related,
                                                  "user-content-manager", self->content_, nullptr))
                        : GTK_WIDGET(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                                  "user-content-manager", self->content_, nullptr));
  if (view == nullptr) return std::unexpected("the " + name + " web view could not be created");
  self->view_ = WEBKIT_WEB_VIEW(view);
  WebKitSettings* settings = webkit_web_view_get_settings(self->view_);
  webkit_settings_set_enable_developer_extras(settings, page_developer_tools_wanted());
  // With the tools asked for, the page's console goes to standard output as well.
  webkit_settings_set_enable_write_console_messages_to_stdout(settings,
                                                              page_developer_tools_wanted());
  webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
  webkit_settings_set_enable_back_forward_navigation_gestures(settings, FALSE);
  // Two small pages gain nothing from GPU compositing, and on X servers without working GL
  // (Xvfb, remote X, many VMs) the composited page never reaches the window: it stays blank.
  webkit_settings_set_hardware_acceleration_policy(settings,
                                                   WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  if (config.transparent) {
    const GdkRGBA clear{0, 0, 0, 0};
    webkit_web_view_set_background_color(self->view_, &clear);
  }
  g_signal_connect(view, "key-press-event", G_CALLBACK(&WebWindow::on_key), self.get());
  g_signal_connect(view, "key-release-event", G_CALLBACK(&WebWindow::on_key), self.get());
  g_signal_connect(view, "decide-policy", G_CALLBACK(&WebWindow::on_decide_policy), self.get());
  g_signal_connect(view, "load-changed", G_CALLBACK(&WebWindow::on_load_changed), self.get());
  g_signal_connect(
      view, "web-process-terminated",
      G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        auto* window = static_cast<WebWindow*>(data);
        // What was waiting was meant for the page that is gone; the backend brings back what
        // a new page needs, as it does for a new page host.
        window->outbox_.discard();
        if (window->events_.web_process_ended)
          window->events_.web_process_ended(termination_reason(reason));
      }),
      self.get());

  GtkWidget* window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
  if (window == nullptr) return std::unexpected("the " + name + " window could not be created");
  self->window_ = GTK_WINDOW(window);
  // GTK owns toplevels; this reference keeps ours until the destructor, whatever GTK does.
  g_object_ref_sink(window);
  const std::string title(config.title);
  gtk_window_set_title(self->window_, title.c_str());
  gtk_window_set_role(self->window_, name.c_str());
  gtk_window_set_default_size(self->window_, config.width, config.height);
  // A fixed size is told to the window manager as equal minimum and maximum sizes: GTK's own
  // non-resizable mode sizes the window to its content's natural size, which for a web view is
  // the page's, not ours.
  gtk_window_set_resizable(self->window_, TRUE);
  gtk_window_set_decorated(self->window_, config.decorated);
  gtk_window_set_keep_above(self->window_, config.always_on_top);
  gtk_window_set_skip_taskbar_hint(self->window_, !config.in_taskbar);
  gtk_window_set_skip_pager_hint(self->window_, !config.in_taskbar);
  gtk_window_set_focus_on_map(self->window_, TRUE);
  gtk_window_set_accept_focus(self->window_, TRUE);
  if (!config.decorated) {
    // Utility: window managers keep it above normal windows and do not list it, yet give it
    // the focus when it is shown (a popup-menu or tooltip hint would never be focused).
    gtk_window_set_type_hint(self->window_, GDK_WINDOW_TYPE_HINT_UTILITY);
  }
  if (config.centred) gtk_window_set_position(self->window_, GTK_WIN_POS_CENTER);
  if (!config.resizable) {
    self->fix_size(config.width, config.height);
  } else if (config.min_width > 0 || config.min_height > 0) {
    GdkGeometry geometry{};
    geometry.min_width = config.min_width;
    geometry.min_height = config.min_height;
    gtk_window_set_geometry_hints(self->window_, nullptr, &geometry, GDK_HINT_MIN_SIZE);
  }
  if (config.transparent) {
    GdkScreen* screen = gtk_window_get_screen(self->window_);
    if (GdkVisual* rgba = gdk_screen_get_rgba_visual(screen)) {
      gtk_widget_set_visual(window, rgba);
    }
    gtk_widget_set_app_paintable(window, TRUE);
    if (config.corner_radius > 0) {
      // A compositor can start or stop while we run; the size comes with every allocation.
      self->screen_ = screen;
      g_signal_connect_swapped(screen, "composited-changed",
                               G_CALLBACK(&WebWindow::on_shape_changed), self.get());
      g_signal_connect_swapped(window, "size-allocate", G_CALLBACK(&WebWindow::on_shape_changed),
                               self.get());
    }
  }
  // Only a real change of the focus is its loss; a keyboard grab (our own shortcut's among
  // them) takes it away only for as long as a key is held.
  self->focus_watch_ = std::make_unique<FocusWatch>(self->window_, [raw = self.get()] {
    if (raw->events_.focus_lost) raw->events_.focus_lost();
  });
  g_signal_connect(window, "delete-event", G_CALLBACK(&WebWindow::on_delete), self.get());

  gtk_container_add(GTK_CONTAINER(window), view);
  gtk_widget_show(view);
  return self;
}

void WebWindow::load_page() {
  if (page_requested_) return;
  page_requested_ = true;
  webkit_web_view_load_uri(view_, std::string(kAppPageUri).c_str());
}

void WebWindow::reload() {
  page_requested_ = true;
  outbox_.loading();
  webkit_web_view_load_uri(view_, std::string(kAppPageUri).c_str());
}

WebWindow::~WebWindow() {
  g_cancellable_cancel(calls_);
  timing_.reset();  // it watches the window and the view, which go below
  g_object_unref(calls_);
  if (held_key_ != nullptr) gdk_event_free(held_key_);
  focus_watch_.reset();
  if (screen_ != nullptr) g_signal_handlers_disconnect_by_data(screen_, this);
  if (window_ != nullptr) {
    g_signal_handlers_disconnect_by_data(window_, this);
    if (view_ != nullptr) g_signal_handlers_disconnect_by_data(view_, this);
    if (warm_offscreen_ != nullptr) gtk_widget_destroy(warm_offscreen_);
    gtk_widget_destroy(GTK_WIDGET(window_));
    g_object_unref(window_);
  }
  if (content_ != nullptr) {
    g_signal_handlers_disconnect_by_data(content_, this);
    g_object_unref(content_);
  }
}

// The first showing of a view that never painted waits for the web process's first full paint
// (tens of milliseconds), and the first map of a window for GTK to create it. Both are paid
// here, while nothing is on screen: the view is shown once in an offscreen window, which is
// never mapped on the display and takes no focus, and is handed back once the page has drawn
// two frames there.
void WebWindow::warm_up() {
  if (warmed_up_ || gtk_widget_get_visible(GTK_WIDGET(window_))) return;
  if (!warm_up_wanted()) return;
  GtkWidget* offscreen = gtk_offscreen_window_new();
  gtk_window_set_default_size(GTK_WINDOW(offscreen), config_.width, config_.height);
  move_view(GTK_WIDGET(window_), offscreen);
  gtk_widget_show(offscreen);
  warm_offscreen_ = offscreen;
  warmed_up_ = true;
  static constexpr char kTwoFrames[] =
      "await new Promise((resolve) => requestAnimationFrame(() => "
      "requestAnimationFrame(resolve)));";
  call_then(kTwoFrames, [this] { end_warm_up(); });
}

// An answer may come after this window is gone (the page host quitting meanwhile); the
// window's calls are cancelled then, and a cancelled answer touches nothing of ours.
void WebWindow::call_then(const char* body, std::function<void()> then) {
  webkit_web_view_call_async_javascript_function(
      view_, body, -1, nullptr, nullptr, nullptr, calls_,
      +[](GObject* view, GAsyncResult* result, gpointer data) {
        const std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
        GError* error = nullptr;
        JSCValue* value = webkit_web_view_call_async_javascript_function_finish(
            WEBKIT_WEB_VIEW(view), result, &error);
        if (answered(value, error)) answer->then();
      },
      new Answer{std::move(then)});
}

// Held by a reference of our own between the two containers, or the first would destroy it.
void WebWindow::move_view(GtkWidget* from, GtkWidget* to) {
  GtkWidget* view = GTK_WIDGET(view_);
  g_object_ref(view);
  gtk_container_remove(GTK_CONTAINER(from), view);
  gtk_container_add(GTK_CONTAINER(to), view);
  g_object_unref(view);
}

void WebWindow::end_warm_up() {
  if (warm_offscreen_ == nullptr) return;
  move_view(warm_offscreen_, GTK_WIDGET(window_));
  gtk_widget_destroy(warm_offscreen_);
  warm_offscreen_ = nullptr;
  gtk_widget_realize(GTK_WIDGET(window_));
  if (timing_) timing_->step("warmed up");
}

void WebWindow::show() {
  end_warm_up();  // a press during the warm-up: the view goes where the user sees it
  if (timing_) timing_->showing(window_, view_, outbox_.is_loaded());
  gtk_widget_show(GTK_WIDGET(window_));
  if (timing_) timing_->step("shown");
}

void WebWindow::hide() {
  release_held_key();
  gtk_widget_hide(GTK_WIDGET(window_));
}

// WebKitGTK calls a key press a repeat when the same key was pressed last and no release came
// in between. The popup hides on the press of Escape or Enter, so that key's release goes to
// another window, and the next opening's first Escape or Enter would reach the page as a repeat,
// which the page ignores (a held key acts once). Keeping the last press lets hide() hand the page
// the release it missed.
gboolean WebWindow::on_key(GtkWidget*, GdkEventKey* event, gpointer self_pointer) {
  auto* self = static_cast<WebWindow*>(self_pointer);
  if (self->held_key_ != nullptr) {
    gdk_event_free(self->held_key_);
    self->held_key_ = nullptr;
  }
  if (event->type == GDK_KEY_PRESS)
    self->held_key_ = gdk_event_copy(reinterpret_cast<GdkEvent*>(event));
  return FALSE;  // the view's own handling follows
}

void WebWindow::release_held_key() {
  GdkEvent* release = held_key_;
  if (release == nullptr || !gtk_widget_get_realized(GTK_WIDGET(view_))) return;
  held_key_ = nullptr;
  release->type = GDK_KEY_RELEASE;
  release->key.send_event = TRUE;
  release->key.time = GDK_CURRENT_TIME;
  gtk_widget_event(GTK_WIDGET(view_), release);
  gdk_event_free(release);
}

void WebWindow::focus() {
  // A real server timestamp: window managers refuse to move the focus for a zero time.
  gtk_window_present_with_time(window_, x_server_time(window_));
  gtk_widget_grab_focus(GTK_WIDGET(view_));
}

void WebWindow::move_to(int logical_x, int logical_y) {
  gtk_window_move(window_, logical_x, logical_y);
}

void WebWindow::fix_size(int logical_width, int logical_height) {
  GdkGeometry geometry{};
  geometry.min_width = geometry.max_width = logical_width;
  geometry.min_height = geometry.max_height = logical_height;
  gtk_window_set_geometry_hints(window_, nullptr, &geometry,
                                static_cast<GdkWindowHints>(GDK_HINT_MIN_SIZE | GDK_HINT_MAX_SIZE));
}

void WebWindow::resize_to(int logical_width, int logical_height) {
  if (!config_.resizable) fix_size(logical_width, logical_height);
  gtk_window_resize(window_, logical_width, logical_height);
}

void WebWindow::deliver(std::string script) {
  outbox_.send(std::move(script), [this](const std::string& ready) { evaluate(ready); });
}

void WebWindow::evaluate(const std::string& script) {
  // Calls reach the web process in the order they are made, which keeps posting order.
  // For the benchmark, what reaches a hidden window is the opening's event: timed to when the
  // page ran it.
  Answer* answer = nullptr;
  if (timing_ && !gtk_widget_get_visible(GTK_WIDGET(window_)))
    answer = new Answer{timing_->delivering()};
  GAsyncReadyCallback ran = +[](GObject* view, GAsyncResult* result, gpointer data) {
    const std::unique_ptr<Answer> answer(static_cast<Answer*>(data));
    GError* error = nullptr;
    JSCValue* value =
        webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(view), result, &error);
    if (answered(value, error)) answer->then();
  };
  webkit_web_view_evaluate_javascript(view_, script.c_str(), static_cast<gssize>(script.size()),
                                      nullptr, nullptr, calls_, answer != nullptr ? ran : nullptr,
                                      answer);
}

void WebWindow::on_script_message(WebKitUserContentManager*, WebKitJavascriptResult* result,
                                  gpointer self_pointer) {
  auto* self = static_cast<WebWindow*>(self_pointer);
  const gchar* uri = webkit_web_view_get_uri(self->view_);
  if (uri == nullptr || !is_app_uri(uri)) return;  // only our own page may talk to us
  JSCValue* value = webkit_javascript_result_get_js_value(result);
  if (value == nullptr || !jsc_value_is_string(value)) return;  // the bridge sends JSON text
  gchar* text = jsc_value_to_string(value);
  std::string message = text != nullptr ? text : "";
  g_free(text);
  if (self->events_.page_message) self->events_.page_message(std::move(message));
}

gboolean WebWindow::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                     WebKitPolicyDecisionType type, gpointer) {
  switch (type) {
    case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
      WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
          WEBKIT_NAVIGATION_POLICY_DECISION(decision));
      const gchar* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
      if (uri != nullptr && is_app_uri(uri)) {
        webkit_policy_decision_use(decision);
      } else {
        webkit_policy_decision_ignore(decision);
      }
      return TRUE;
    }
    case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
      webkit_policy_decision_ignore(decision);  // the app has exactly two windows
      return TRUE;
    default: return FALSE;
  }
}

void WebWindow::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer self_pointer) {
  auto* self = static_cast<WebWindow*>(self_pointer);
  if (event == WEBKIT_LOAD_STARTED) {
    self->outbox_.loading();
  } else if (event == WEBKIT_LOAD_FINISHED) {
    self->outbox_.loaded([self](const std::string& script) { self->evaluate(script); });
    if (self->events_.page_loaded) self->events_.page_loaded();
  }
}

void WebWindow::on_shape_changed(gpointer self_pointer) {
  static_cast<WebWindow*>(self_pointer)->update_shape();
}

void WebWindow::update_shape() {
  GtkWidget* widget = GTK_WIDGET(window_);
  if (gdk_screen_is_composited(screen_)) {
    if (shaped_width_ >= 0) gtk_widget_shape_combine_region(widget, nullptr);
    shaped_width_ = shaped_height_ = -1;
    return;
  }
  const int width = gtk_widget_get_allocated_width(widget);
  const int height = gtk_widget_get_allocated_height(widget);
  if (width == shaped_width_ && height == shaped_height_) return;
  cairo_region_t* region = cairo_region_create();
  for (const ShapeRect& r : rounded_rectangle(width, height, config_.corner_radius)) {
    const cairo_rectangle_int_t rect{r.x, r.y, r.width, r.height};
    cairo_region_union_rectangle(region, &rect);
  }
  gtk_widget_shape_combine_region(widget, region);
  cairo_region_destroy(region);
  shaped_width_ = width;
  shaped_height_ = height;
}

gboolean WebWindow::on_delete(GtkWidget*, GdkEvent*, gpointer self_pointer) {
  auto* self = static_cast<WebWindow*>(self_pointer);
  if (self->events_.close_requested) self->events_.close_requested();
  return TRUE;  // never destroyed: the application decides, and it only hides
}

}  // namespace corvane::linux_pages
