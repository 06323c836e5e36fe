#include "platform/linux/pages/page_host.hpp"

#include <algorithm>
#include <cstdio>
#include <utility>

#include <nlohmann/json.hpp>

#include "platform/linux/base/embedded_icons.hpp"
#include "platform/linux/pages/asset_scheme.hpp"
#include "platform/linux/pages/pixbuf.hpp"
#include "ui_assets.hpp"

namespace corvane::linux_pages {

using linux_base::window_icon_pngs;
using linux_host_protocol::decode_payload;
using linux_host_protocol::encode_pages_ended;
using linux_host_protocol::Frame;
using linux_host_protocol::FrameChannel;
using linux_host_protocol::HostOp;
using linux_host_protocol::int_field;

namespace {

int scale_of(GtkWindow* window) {
  return std::max(1, gtk_widget_get_scale_factor(GTK_WIDGET(window)));
}

void set_window_icons() {
  GList* icons = nullptr;
  for (const auto png : window_icon_pngs()) {
    if (auto pixbuf = decode_png(png)) icons = g_list_append(icons, pixbuf->release());
  }
  if (icons != nullptr) {
    gtk_window_set_default_icon_list(icons);
    g_list_free_full(icons, g_object_unref);
  }
}

// WebKit's memory-pressure watch, made to fit two small local pages. It compares each of its
// processes' own footprint with shares of this limit (MB); the default limit is the machine's
// memory (up to 3 GB), so the watch never acts and what a rewrite left behind stays for good.
constexpr unsigned kMemoryLimitMb = 64;
// Above the conservative share (13 MB) WebKit drops caches it can rebuild; above the strict
// one (19 MB) it also collects JavaScript garbage and hands freed memory back to the system.
// Our web process sits near both after a few rewrites, so what a long result grew is given
// back within a poll, and while the popup waits hidden it stays trimmed. No kill threshold
// is set: a result too long for the limit is never a reason to lose the page.
constexpr double kConservativeShare = 0.2;
constexpr double kStrictShare = 0.3;
// How often each process looks (seconds). A look is not free: the web process's main thread is
// held for 40-45 ms every time (measured with the popup showing a long result; it goes with the
// look, not with what is released), whatever the page is doing. Looking every 20 s instead left
// a hidden popup's heap untrimmed (50 against 24 MiB) half a minute after it was hidden, so the
// trim is worth the hold.
constexpr double kPollSeconds = 10;

// Ephemeral: the pages keep their settings in the backend's store, so the web view has nothing
// worth writing to disk (no cache, cookies, local storage or favicons).
WebKitWebContext* new_web_context() {
  WebKitMemoryPressureSettings* pressure = webkit_memory_pressure_settings_new();
  webkit_memory_pressure_settings_set_memory_limit(pressure, kMemoryLimitMb);
  webkit_memory_pressure_settings_set_conservative_threshold(pressure, kConservativeShare);
  webkit_memory_pressure_settings_set_strict_threshold(pressure, kStrictShare);
  webkit_memory_pressure_settings_set_poll_interval(pressure, kPollSeconds);
  // Read when the network process starts, so it must come before the context does.
  webkit_website_data_manager_set_memory_pressure_settings(pressure);
  WebKitWebsiteDataManager* data = webkit_website_data_manager_new_ephemeral();
  auto* context =
      WEBKIT_WEB_CONTEXT(g_object_new(WEBKIT_TYPE_WEB_CONTEXT, "website-data-manager", data,
                                      "memory-pressure-settings", pressure, nullptr));
  g_object_unref(data);
  webkit_memory_pressure_settings_free(pressure);
  return context;
}

}  // namespace

std::expected<std::unique_ptr<PageHost>, std::string> PageHost::create(int fd) {
  std::unique_ptr<PageHost> self(new PageHost());
  self->loop_ = g_main_loop_new(g_main_context_default(), FALSE);
  PageHost* raw = self.get();
  auto channel =
      FrameChannel::create(fd, nullptr,
                           {.frame = [raw](Frame frame) { raw->handle(std::move(frame)); },
                            // The backend is gone: nothing here is of use to anyone any more.
                            .closed = [raw](const std::string&) { raw->stop(); }});
  if (!channel) return std::unexpected(channel.error());
  self->channel_ = std::move(*channel);
  self->tray_popups_ = std::make_unique<TrayPopups>([raw](const std::string& id, bool checked) {
    raw->send(HostOp::MenuChosen, std::nullopt,
              nlohmann::json{{"id", id}, {"checked", checked}}.dump());
  });

  if (find_ui_assets("index.html") == nullptr) {
    return std::unexpected("the embedded page has no index.html");
  }
  self->web_context_ = new_web_context();
  if (self->web_context_ == nullptr) return std::unexpected("the web context could not be created");
  webkit_web_context_set_cache_model(self->web_context_, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
  register_app_scheme(self->web_context_);
  set_window_icons();

  for (const WindowConfig* config : {&kPopupWindow, &kSettingsWindow}) {
    const WindowLabel label = config->label;
    WebWindowEvents events{
        .page_message =
            [raw, label](std::string message) {
              raw->send(HostOp::PageMessage, label, std::move(message));
            },
        .focus_lost = [raw, label] { raw->send(HostOp::FocusLost, label); },
        .close_requested = [raw, label] { raw->send(HostOp::CloseRequested, label); },
        .page_loaded =
            [raw, label] {
              raw->send(HostOp::PageLoaded, label);
              if (label == WindowLabel::Popup) raw->popup_->warm_up();
            },
        .web_process_ended =
            [raw, label](std::string why) { raw->web_process_ended(label, std::move(why)); },
    };
    WebKitWebView* related = self->popup_ ? self->popup_->web_view() : nullptr;
    auto created = WebWindow::create(*config, self->web_context_, std::move(events), related);
    if (!created) return std::unexpected(created.error());
    (label == WindowLabel::Popup ? self->popup_ : self->settings_) = std::move(*created);
  }
  // The backend places the popup in physical pixels; GTK may paint at a scale the desktop set
  // (XSETTINGS) rather than GDK_SCALE, so it is told the one in use, now and on every change.
  raw->send_scale();
  g_signal_connect_swapped(self->popup_->gtk_window(), "notify::scale-factor",
                           G_CALLBACK(+[](PageHost* host) { host->send_scale(); }), raw);
  self->popup_->load_page();
  self->settings_->load_page();
  return self;
}

PageHost::~PageHost() {
  if (ended_report_ != 0) g_source_remove(ended_report_);
  tray_popups_.reset();
  popup_.reset();
  settings_.reset();
  channel_.reset();
  if (web_context_ != nullptr) g_object_unref(web_context_);
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

void PageHost::run() { g_main_loop_run(loop_); }

void PageHost::stop() {
  if (popup_) popup_->hide();
  if (settings_) settings_->hide();
  g_main_loop_quit(loop_);
}

WebWindow* PageHost::window(WindowLabel label) {
  return label == WindowLabel::Popup ? popup_.get() : settings_.get();
}

void PageHost::web_process_ended(WindowLabel label, std::string why) {
  if (std::ranges::find(ended_.windows, label) == ended_.windows.end())
    ended_.windows.push_back(label);
  ended_.reason = std::move(why);
  // WebKit tells every view of the process that ended within one dispatch, so an idle
  // collects all of them.
  if (ended_report_ == 0) {
    ended_report_ = g_idle_add(
        +[](gpointer self) -> gboolean {
          static_cast<PageHost*>(self)->report_ended_pages();
          return G_SOURCE_REMOVE;
        },
        this);
  }
}

void PageHost::report_ended_pages() {
  ended_report_ = 0;
  send(HostOp::WebProcessEnded, std::nullopt, encode_pages_ended(ended_));
  ended_ = {};
}

void PageHost::send_scale() {
  send(HostOp::Scale, std::nullopt,
       nlohmann::json{{"scale", scale_of(popup_->gtk_window())}}.dump());
}

void PageHost::send(HostOp op, std::optional<WindowLabel> label, std::string payload) {
  if (channel_) channel_->send(Frame{op, label, std::move(payload)});
}

void PageHost::handle(Frame frame) {
  // The reader lets through only frames that name a window exactly when their operation is
  // about one.
  WebWindow* target = frame.label ? window(*frame.label) : nullptr;
  switch (frame.op) {
    case HostOp::Show: target->show(); return;
    case HostOp::Hide: target->hide(); return;
    case HostOp::Focus: target->focus(); return;
    case HostOp::Move:
      if (const auto at = decode_payload(frame.payload)) {
        const auto x = int_field(*at, "x");
        const auto y = int_field(*at, "y");
        if (!x || !y) return;
        const int scale = scale_of(target->gtk_window());
        target->move_to(*x / scale, *y / scale);
      }
      return;
    case HostOp::Resize:
      if (const auto size = decode_payload(frame.payload)) {
        const auto width = int_field(*size, "width");
        const auto height = int_field(*size, "height");
        if (!width || !height || *width <= 0 || *height <= 0) return;
        const int scale = scale_of(target->gtk_window());
        target->resize_to(std::max(1, *width / scale), std::max(1, *height / scale));
      }
      return;
    case HostOp::Deliver: target->deliver(std::move(frame.payload)); return;
    case HostOp::Reload: target->reload(); return;
    case HostOp::ShowMenu: tray_popups_->show_menu(frame.payload); return;
    case HostOp::ShowTooltip:
      if (const auto at = decode_payload(frame.payload)) {
        const auto x = int_field(*at, "x");
        const auto y = int_field(*at, "y");
        if (x && y) tray_popups_->show_tooltip(*x, *y);
      }
      return;
    case HostOp::HideTooltip: tray_popups_->hide_tooltip(); return;
    case HostOp::Quit: stop(); return;
    default:
      // Events travel the other way; one arriving here is ignored rather than obeyed.
      return;
  }
}

}  // namespace corvane::linux_pages
