/*
 * Carries window calls out to the page host as frames and brings the host's frames back to the
 * application. Outgoing calls pass through send, which tells popup_replay_ about each frame before
 * pages_ queues it; the tray's requests and Quit take send_control instead. Incoming frames enter
 * at handle, which passes them to handlers_, tray_, screen_ or back to pages_. A PageLoaded frame
 * can turn recorded popup state into fresh outgoing frames. The order is create, start_page_host
 * from a task on the loop, run, then quit to make run return.
 */
#include "platform/linux/backend/hosted_shell.hpp"

#include <csignal>
#include <utility>
#include <vector>

#include <glib-unix.h>
#include <nlohmann/json.hpp>

#include "core/page_scripts.hpp"
#include "platform/linux/base/embedded_icons.hpp"

namespace corvane::linux_backend {

using linux_base::tray_png;
using linux_host_protocol::decode_pages_ended;
using linux_host_protocol::decode_payload;
using linux_host_protocol::fits_in_frame;
using linux_host_protocol::Frame;
using linux_host_protocol::HostOp;
using linux_host_protocol::int_field;

// The supervisor keeps a reference to tasks_ and callbacks holding this, so tasks_ has to be built
// before pages_ and outlive it. When the restart budget is spent, gave_up leads to quit(1) and run
// returns 1.
HostedShell::HostedShell(std::filesystem::path host_program) : tasks_(g_main_context_default()) {
  pages_ = std::make_unique<PageHostSupervisor>(
      std::move(host_program), tasks_,
      PageHostSupervisor::Events{.frame = [this](Frame frame) { handle(std::move(frame)); },
                                 .gave_up = [this] { quit(1); },
                                 .replaced = [this] { popup_replay_.page_lost(); },
                                 .reload =
                                     [this](WindowLabel label) {
                                       // Marked before the reload is requested, so the PageLoaded
                                       // frame that follows finds the popup already noted as lost.
                                       if (label == WindowLabel::Popup) popup_replay_.page_lost();
                                       (void)send(HostOp::Reload, label);
                                     }});
}

std::expected<std::unique_ptr<HostedShell>, std::string> HostedShell::create(
    std::filesystem::path host_program) {
  // Only a broken build leaves it out; the tray could not be shown without it.
  if (tray_png().empty()) return std::unexpected("the tray image is not embedded");
  std::unique_ptr<HostedShell> self(new HostedShell(std::move(host_program)));
  // From here an early return destroys a half-built shell; the destructor copes, as the tray is
  // still null and no host process has been started.
  self->loop_ = g_main_loop_new(g_main_context_default(), FALSE);
  auto screen = x11::X11Screen::create();
  if (!screen) return std::unexpected(screen.error());
  self->screen_ = std::move(*screen);
  self->trace_ = BridgeTrace::from_environment();
  return self;
}

// Member order alone would destroy pages_ before tray_, and popup_replay_ and trace_ before
// pages_, although the tray sends through pages_ and the callbacks of pages_ use the other two.
// The explicit resets keep each one alive as long as it can be called.
HostedShell::~HostedShell() {
  tasks_.close();
  tray_.reset();
  pages_.reset();
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

std::expected<void, std::string> HostedShell::start_page_host() { return pages_->start(); }

int HostedShell::run() {
  // The session ending (SIGTERM, SIGHUP) or Ctrl+C in a terminal ends the program as Quit does,
  // so the last settings reach the disk and the clipboard goes to the clipboard manager. Only
  // while the loop runs: once it has stopped nothing would act on them, and a second signal
  // during the teardown ends the process at once, as the user meant.
  std::vector<guint> signal_sources;
  // GLib runs these callbacks from the loop, not inside the signal handler, so quit may allocate
  // memory and send frames.
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    signal_sources.push_back(g_unix_signal_add(
        signal_number,
        [](gpointer self) -> gboolean {
          static_cast<HostedShell*>(self)->quit(0);
          // Keeps the source installed, so its id is still valid when run removes it after the
          // loop.
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  g_main_loop_run(loop_);
  for (const guint source : signal_sources) g_source_remove(source);
  tasks_.close();
  // Blocks for up to 2000 ms while the host exits, then kills it; by now no loop is left to hold
  // up.
  pages_->stop();
  return exit_status_;
}

void HostedShell::set_handlers(ShellHandlers handlers) { handlers_ = std::move(handlers); }

bool HostedShell::post(std::function<void()> task) { return tasks_.post(std::move(task)); }

// One host process holds both windows, so the label makes no difference. False between the loss of
// a host and the start of its successor.
bool HostedShell::window_exists(WindowLabel) { return pages_->running(); }

std::expected<void, std::string> HostedShell::send(HostOp op, WindowLabel label,
                                                   std::string payload) {
  // Checked before anything is recorded, so an oversized message never becomes part of a replay.
  if (!fits_in_frame(payload.size())) {
    return std::unexpected("the message is too large for the " +
                           std::string(window_label_name(label)) + " page");
  }
  // Comes before the send because the next statement moves the payload away. It also runs when
  // that send fails, so popup_replay_ hears of calls made while no host is there.
  popup_replay_.note_sent(op, label, payload);
  if (!pages_->send(Frame{op, label, std::move(payload)})) {
    return std::unexpected("the " + std::string(window_label_name(label)) +
                           " window does not exist");
  }
  return {};
}

void HostedShell::send_control(HostOp op, std::string payload) {
  (void)pages_->send(Frame{op, std::nullopt, std::move(payload)});
}

std::expected<void, std::string> HostedShell::show_window(WindowLabel label) {
  auto sent = send(HostOp::Show, label);
  // Success means the frame was queued, not that the window is on screen yet.
  if (sent && trace_) trace_->note(label, "shown");
  return sent;
}

std::expected<void, std::string> HostedShell::hide_window(WindowLabel label) {
  return send(HostOp::Hide, label);
}

std::expected<void, std::string> HostedShell::focus_window(WindowLabel label) {
  return send(HostOp::Focus, label);
}

std::expected<void, std::string> HostedShell::move_window(WindowLabel label, Point physical) {
  return send(HostOp::Move, label, nlohmann::json{{"x", physical.x}, {"y", physical.y}}.dump());
}

std::expected<void, std::string> HostedShell::resize_window(WindowLabel label, int physical_width,
                                                            int physical_height) {
  if (physical_width <= 0 || physical_height <= 0) {
    return std::unexpected("a window cannot be resized to nothing");
  }
  // For 400 by 300 the payload is {"height":300,"width":400}, as the JSON library sorts the keys.
  return send(HostOp::Resize, label,
              nlohmann::json{{"width", physical_width}, {"height", physical_height}}.dump());
}

// Screen geometry is answered in this process, so it stays available while the host is being
// restarted.
std::optional<Point> HostedShell::pointer_position() { return screen_->pointer_position(); }

std::optional<Monitor> HostedShell::monitor_at(Point physical) {
  return screen_->monitor_at(physical);
}

std::optional<Monitor> HostedShell::primary_monitor() { return screen_->primary_monitor(); }

std::expected<void, std::string> HostedShell::post_to_page(WindowLabel label,
                                                           const std::string& message) {
  auto script = page_receive_script(message);
  if (!script) return std::unexpected("a bridge message was not JSON");
  // Records the plain message, not the script, because a replay goes through this method again and
  // is wrapped there.
  popup_replay_.note_message(label, message);
  auto sent = send(HostOp::Deliver, label, std::move(*script));
  if (sent && trace_) trace_->backend_to_page(label, message);
  return sent;
}

void HostedShell::handle(Frame frame) {
  // The reader lets through only frames that name a window exactly when their operation is
  // about one.
  switch (frame.op) {
    case HostOp::PageMessage:
      // Traced first, since the handler call moves the payload out.
      if (trace_) trace_->page_to_backend(*frame.label, frame.payload);
      if (handlers_.page_message) handlers_.page_message(*frame.label, std::move(frame.payload));
      return;
    case HostOp::FocusLost:
      if (handlers_.focus_lost) handlers_.focus_lost(*frame.label);
      return;
    case HostOp::CloseRequested:
      if (handlers_.close_requested) handlers_.close_requested(*frame.label);
      return;
    case HostOp::PageLoaded:
      if (trace_) trace_->note(*frame.label, "page loaded");
      // A page lost under a shown popup (its host restarted, its web process ended) puts the
      // popup back, on the same text.
      if (auto replay = popup_replay_.take_on_page_loaded(*frame.label)) {
        (void)post_to_page(WindowLabel::Popup, replay->open_message);
        // These follow the open message in their stored order. Both go by the normal sending
        // paths, so popup_replay_ is told of them again.
        for (auto& again : replay->frames)
          (void)send(again.op, *again.label, std::move(again.payload));
      }
      return;
    case HostOp::WebProcessEnded:
      // Only queues a task, so nothing is torn down or reloaded inside the channel's callback.
      if (auto ended = decode_pages_ended(frame.payload)) pages_->pages_lost(std::move(*ended));
      return;
    case HostOp::Scale:
      if (const auto payload = decode_payload(frame.payload)) {
        // A payload that does not decode, or has no scale, leaves the earlier scale in place.
        if (const auto scale = int_field(*payload, "scale")) screen_->set_scale(*scale);
      }
      return;
    case HostOp::MenuChosen:
      if (tray_) tray_->menu_chosen(frame.payload);
      return;
    default:
      // Requests travel the other way; one arriving here is ignored rather than obeyed.
      return;
  }
}

std::expected<void, std::string> HostedShell::build_tray(const std::vector<TrayItem>& menu,
                                                         TrayCallbacks callbacks) {
  if (tray_) return std::unexpected("the tray exists already");
  auto tray = HostedTray::create(
      menu, std::move(callbacks),
      [this](HostOp op, std::string payload) { send_control(op, std::move(payload)); });
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  return {};
}

void HostedShell::set_tray_checked(const std::string& id, bool checked) {
  // A tick set before build_tray is dropped, not remembered.
  if (tray_) tray_->set_checked(id, checked);
}

void HostedShell::quit(int status) {
  exit_status_ = status;
  // Must precede the Quit frame: otherwise the host's exit would count as a loss and a new host
  // would be started.
  pages_->stop_restarting();
  tasks_.close();
  // The host hides both windows as it quits.
  send_control(HostOp::Quit);
  // Takes effect only on a running loop, so a quit before run would not stop it; run returns once
  // the current callback is done.
  g_main_loop_quit(loop_);
}

}  // namespace corvane::linux_backend
