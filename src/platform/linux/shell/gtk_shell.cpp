/*
 * Ties a GLib main loop, a task queue, two web windows and a tray together on the default main
 * context. create() makes the loop and the web context, create_windows() adds the windows,
 * build_tray() the tray, and run() blocks until quit() stops the loop. Page events pass from a
 * window through handlers_ to the backend; messages the other way are wrapped as script by
 * post_to_page(). Callers speak physical pixels while GTK and GDK speak logical ones, so geometry
 * is multiplied by the scale factor on its way out and divided by it on its way in.
 */
#include "platform/linux/shell/gtk_shell.hpp"

#include <cmath>
#include <utility>

#include "core/page_scripts.hpp"
#include "platform/linux/shell/asset_scheme.hpp"
#include "platform/linux/shell/pixbuf.hpp"

namespace corvane::linux_shell {
namespace {

std::string missing_window(WindowLabel label) {
  return "the " + std::string(window_label_name(label)) + " window does not exist";
}

// The floor of 1 matters because move_window() and resize_window() divide by this value.
int scale_of(GtkWindow* window) { return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window))); }

// GDK reports the work area in logical pixels. At scale 2, an area of 1920 × 1040 at (0, 32) comes
// back as 3840 × 2080 at (0, 64).
Monitor describe(GdkMonitor* monitor) {
  GdkRectangle area{};
  gdk_monitor_get_workarea(monitor, &area);
  const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
  return Monitor{.work_area = {area.x * scale, area.y * scale, area.width * scale,
                               area.height * scale},
                 .scale = static_cast<double>(scale)};
}

}  // namespace

GtkShell::GtkShell() : tasks_(g_main_context_default()) {}

std::expected<std::unique_ptr<GtkShell>, std::string> GtkShell::create() {
  // The constructor is private, so make_unique cannot reach it. An early return below destroys a
  // half-built object, which is why the destructor checks both raw pointers for null.
  std::unique_ptr<GtkShell> self(new GtkShell());
  self->loop_ = g_main_loop_new(g_main_context_default(), FALSE);
  // Ephemeral: the pages keep their settings in the backend's store, so the web view has
  // nothing worth writing to disk (no cache, cookies, local storage or favicons).
  self->web_context_ = webkit_web_context_new_ephemeral();
  if (self->web_context_ == nullptr) return std::unexpected("the web context could not be created");
  webkit_web_context_set_cache_model(self->web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  self->trace_ = BridgeTrace::from_environment();
  return self;
}

// The order matters: the queue closes before anything its tasks may use goes away, and the windows
// are destroyed before the web context they were created on is released. Left to the members' own
// destructors, the windows would go only after this body had dropped the context.
GtkShell::~GtkShell() {
  tasks_.close();
  tray_.reset();
  popup_.reset();
  settings_.reset();
  if (web_context_ != nullptr) g_object_unref(web_context_);
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

std::expected<void, std::string> GtkShell::create_windows(ShellAssets assets) {
  // One window is enough to refuse, so a call that failed after making the popup cannot be
  // repeated on the same shell.
  if (popup_ || settings_) return std::unexpected("the windows exist already");
  // Stored first because the scheme is registered with the page held in the member, and
  // build_tray() later takes its image from there too. The spans own nothing, so the bytes behind
  // them have to outlive their use.
  assets_ = std::move(assets);
  register_app_scheme(web_context_, assets_.page);
  GList* icons = nullptr;
  for (const auto png : assets_.window_icon_pngs) {
    // An image that does not decode is left out rather than failing start-up. release() hands the
    // reference to the list, and g_list_free_full drops it once GTK has taken its own.
    if (auto pixbuf = decode_png(png)) icons = g_list_append(icons, pixbuf->release());
  }
  if (icons != nullptr) {
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }
  // The popup has to come first, since the settings window is created with the popup's web view as
  // its related view.
  for (const WindowConfig* config : {&kPopupWindow, &kSettingsWindow}) {
    const WindowLabel label = config->label;
    // The callbacks look at handlers_ when an event fires, not now, so set_handlers() may be
    // called after the windows exist. Events that arrive before then are dropped.
    WebWindowEvents events{
        .page_message =
            [this, label](std::string message) {
              if (trace_) trace_->page_to_backend(label, message);
              if (handlers_.page_message) handlers_.page_message(label, std::move(message));
            },
        .focus_lost =
            [this, label] {
              if (handlers_.focus_lost) handlers_.focus_lost(label);
            },
        .close_requested =
            [this, label] {
              if (handlers_.close_requested) handlers_.close_requested(label);
            },
        .page_loaded =
            [this, label] {
              if (trace_) trace_->note(label, "page loaded");
            },
    };
    // Null on the first pass, the popup's view on the second; WebKitGTK lets related views share a
    // web process.
    WebKitWebView* related = popup_ ? popup_->web_view() : nullptr;
    auto created = WebWindow::create(*config, web_context_, std::move(events), related);
    if (!created) return std::unexpected(created.error());
    (label == WindowLabel::Popup ? popup_ : settings_) = std::move(*created);
  }
  // Loading starts WebKit's processes; as a task of its own it comes after the setup hook that
  // runs next, so the tray icon and the shortcut exist before that work begins. Anything sent
  // to a page before it is ready waits in that window's queue.
  tasks_.post([this] {
    if (popup_) popup_->load_page();
    if (settings_) settings_->load_page();
  });
  return {};
}

int GtkShell::run() {
  g_main_loop_run(loop_);
  // quit(), this line and the destructor each close the queue, so close() has to tolerate repeated
  // calls.
  tasks_.close();
  return exit_status_;
}

void GtkShell::set_handlers(ShellHandlers handlers) { handlers_ = std::move(handlers); }

bool GtkShell::post(std::function<void()> task) { return tasks_.post(std::move(task)); }

// Null until create_windows() has made the window; the callers turn that into an error instead of
// dereferencing it.
WebWindow* GtkShell::window(WindowLabel label) {
  return label == WindowLabel::Popup ? popup_.get() : settings_.get();
}

bool GtkShell::window_exists(WindowLabel label) { return window(label) != nullptr; }

std::expected<void, std::string> GtkShell::show_window(WindowLabel label) {
  WebWindow* target = window(label);
  if (target == nullptr) return std::unexpected(missing_window(label));
  target->show();
  if (trace_) trace_->note(label, "shown");
  return {};
}

std::expected<void, std::string> GtkShell::hide_window(WindowLabel label) {
  WebWindow* target = window(label);
  if (target == nullptr) return std::unexpected(missing_window(label));
  target->hide();
  return {};
}

std::expected<void, std::string> GtkShell::focus_window(WindowLabel label) {
  WebWindow* target = window(label);
  if (target == nullptr) return std::unexpected(missing_window(label));
  target->focus();
  return {};
}

std::expected<void, std::string> GtkShell::move_window(WindowLabel label, Point physical) {
  WebWindow* target = window(label);
  if (target == nullptr) return std::unexpected(missing_window(label));
  const int scale = scale_of(target->gtk_window());
  // Integer division drops the remainder: at scale 2, physical (301, 200) becomes logical (150,
  // 100).
  target->move_to(physical.x / scale, physical.y / scale);
  return {};
}

std::expected<void, std::string> GtkShell::resize_window(WindowLabel label, int physical_width,
                                                         int physical_height) {
  WebWindow* target = window(label);
  if (target == nullptr) return std::unexpected(missing_window(label));
  if (physical_width <= 0 || physical_height <= 0) {
    return std::unexpected("a window cannot be resized to nothing");
  }
  const int scale = scale_of(target->gtk_window());
  // A small physical size can divide down to zero, such as 1 / 2 at scale 2, and GTK needs at
  // least 1 in each direction.
  target->resize_to(std::max(1, physical_width / scale), std::max(1, physical_height / scale));
  return {};
}

std::optional<Point> GtkShell::pointer_position() {
  GdkDisplay* display = gdk_display_get_default();
  GdkSeat* seat = display != nullptr ? gdk_display_get_default_seat(display) : nullptr;
  GdkDevice* pointer = seat != nullptr ? gdk_seat_get_pointer(seat) : nullptr;
  if (pointer == nullptr) return std::nullopt;
  int x = 0;
  int y = 0;
  gdk_device_get_position(pointer, nullptr, &x, &y);
  // The lookup takes logical coordinates, so it has to precede the scaling. A pointer at (400,
  // 300) on a scale 2 monitor is returned as (800, 600).
  GdkMonitor* monitor = gdk_display_get_monitor_at_point(display, x, y);
  const int scale = monitor != nullptr ? std::max(1, gdk_monitor_get_scale_factor(monitor)) : 1;
  return Point{x * scale, y * scale};
}

std::optional<Monitor> GtkShell::monitor_at(Point physical) {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  // GDK's own lookup falls back to the nearest monitor; here a point off every screen has none.
  const int count = gdk_display_get_n_monitors(display);
  for (int i = 0; i < count; ++i) {
    GdkMonitor* monitor = gdk_display_get_monitor(display, i);
    GdkRectangle bounds{};
    // The hit test uses the full geometry, not the work area, so a point on a desktop panel still
    // finds its monitor.
    gdk_monitor_get_geometry(monitor, &bounds);
    const int scale = std::max(1, gdk_monitor_get_scale_factor(monitor));
    const int left = bounds.x * scale;
    const int top = bounds.y * scale;
    // Right and bottom edges are exclusive: a monitor 1920 logical pixels wide at x 0 and scale 2
    // covers 0 to 3839, leaving 3840 to its neighbour.
    if (physical.x >= left && physical.x < left + bounds.width * scale && physical.y >= top &&
        physical.y < top + bounds.height * scale) {
      return describe(monitor);
    }
  }
  return std::nullopt;
}

std::optional<Monitor> GtkShell::primary_monitor() {
  GdkDisplay* display = gdk_display_get_default();
  if (display == nullptr) return std::nullopt;
  GdkMonitor* monitor = gdk_display_get_primary_monitor(display);
  // X servers without RandR's primary flag (Xvfb among them) list the primary one first.
  if (monitor == nullptr && gdk_display_get_n_monitors(display) > 0) {
    monitor = gdk_display_get_monitor(display, 0);
  }
  if (monitor == nullptr) return std::nullopt;
  return describe(monitor);
}

std::expected<void, std::string> GtkShell::post_to_page(WindowLabel label,
                                                        const std::string& message) {
  WebWindow* target = window(label);
  if (target == nullptr) return std::unexpected(missing_window(label));
  auto script = page_receive_script(message);
  if (!script) return std::unexpected("a bridge message was not JSON");
  // Traced only once the script exists, so a message refused as not JSON leaves no entry.
  if (trace_) trace_->backend_to_page(label, message);
  target->deliver(std::move(*script));
  return {};
}

std::expected<void, std::string> GtkShell::build_tray(const std::vector<TrayItem>& menu,
                                                      TrayCallbacks callbacks) {
  if (tray_) return std::unexpected("the tray exists already");
  // The image comes from assets_, which is empty until create_windows() has run. On failure tray_
  // stays empty, so another attempt is allowed.
  auto tray = StatusIconTray::create(menu, std::move(callbacks), assets_.tray_png);
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  return {};
}

void GtkShell::quit(int status) {
  // Set before the loop is told to stop, because run() returns this value as soon as the loop
  // ends.
  exit_status_ = status;
  tasks_.close();
  if (popup_) popup_->hide();
  if (settings_) settings_->hide();
  g_main_loop_quit(loop_);
}

}  // namespace corvane::linux_shell
