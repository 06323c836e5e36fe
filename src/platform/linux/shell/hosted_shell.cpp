#include "platform/linux/shell/hosted_shell.hpp"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <iostream>
#include <utility>
#include <vector>

#include <fcntl.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <glib-unix.h>
#include <nlohmann/json.hpp>

#include "core/app_identity.hpp"
#include "core/page_scripts.hpp"
#include "platform/linux/shell/app_context.hpp"

extern char** environ;

namespace corvane::linux_shell {
namespace {

// A page host that keeps dying would otherwise be restarted forever; four starts a minute (the
// first and three more) cover a one-off crash or an out-of-memory kill.
constexpr int kMaxHostStartsPerMinute = 4;
constexpr gint64 kMinuteMicroseconds = 60 * G_USEC_PER_SEC;
// How long the pointer rests on the tray icon before the tooltip shows, as GTK's tooltips do.
constexpr guint kTooltipDelayMs = 500;
// At quit the host has this long to close its windows before it is killed.
constexpr int kHostExitWaitMs = 2000;

std::string kind_name(linux_tray::TrayMenuEntry::Kind kind) {
  switch (kind) {
    case linux_tray::TrayMenuEntry::Kind::Check:
      return "check";
    case linux_tray::TrayMenuEntry::Kind::Separator:
      return "separator";
    case linux_tray::TrayMenuEntry::Kind::Item:
      break;
  }
  return "item";
}

}  // namespace

std::filesystem::path page_host_program() {
  std::error_code error;
  const auto self = std::filesystem::read_symlink("/proc/self/exe", error);
  return (error ? std::filesystem::path() : self.parent_path()) / "corvane-pages";
}

HostedShell::HostedShell(std::filesystem::path host_program)
    : host_program_(std::move(host_program)), tasks_(g_main_context_default()) {}

std::expected<std::unique_ptr<HostedShell>, std::string> HostedShell::create(
    std::filesystem::path host_program) {
  std::unique_ptr<HostedShell> self(new HostedShell(std::move(host_program)));
  self->loop_ = g_main_loop_new(g_main_context_default(), FALSE);
  auto screen = x11::X11Screen::create();
  if (!screen) return std::unexpected(screen.error());
  self->screen_ = std::move(*screen);
  self->trace_ = BridgeTrace::from_environment();
  return self;
}

HostedShell::~HostedShell() {
  tasks_.close();
  if (tooltip_timer_ != 0) g_source_remove(tooltip_timer_);
  tray_.reset();
  stop_page_host();
  if (loop_ != nullptr) g_main_loop_unref(loop_);
}

std::expected<void, std::string> HostedShell::start_page_host() {
  if (channel_) return std::unexpected("the page host runs already");
  int ends[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0) {
    return std::unexpected(std::string("the page host socket: ") + std::strerror(errno));
  }
  // dup2 onto the same number would keep close-on-exec set; move the child's end out of the way.
  if (ends[1] == kPageHostFd) {
    const int moved = fcntl(ends[1], F_DUPFD_CLOEXEC, kPageHostFd + 1);
    ::close(ends[1]);
    ends[1] = moved;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, ends[1], kPageHostFd);
  // Nothing else of ours leaks into the host, whoever opened it without close-on-exec.
  posix_spawn_file_actions_addclosefrom_np(&actions, kPageHostFd + 1);
  const std::string program = host_program_.string();
  char* argv[] = {const_cast<char*>("corvane-pages"), nullptr};
  pid_t pid = -1;
  const int spawned = posix_spawn(&pid, program.c_str(), &actions, nullptr, argv, environ);
  posix_spawn_file_actions_destroy(&actions);
  ::close(ends[1]);
  if (spawned != 0) {
    ::close(ends[0]);
    return std::unexpected("cannot start the page host " + program + ": " + std::strerror(spawned));
  }
  host_pid_ = pid;
  ++host_generation_;
  host_starts_.push_back(g_get_monotonic_time());
  child_watches_[pid] = g_child_watch_add(
      pid,
      +[](GPid child, gint status, gpointer self_pointer) {
        auto* self = static_cast<HostedShell*>(self_pointer);
        self->child_watches_.erase(child);   // the watch ends with this call
        if (self->host_pid_ != child) return;   // a host already given up on
        self->host_pid_ = -1;
        self->host_lost(WIFSIGNALED(status)
                            ? "it was ended by signal " + std::to_string(WTERMSIG(status))
                            : "it exited with status " + std::to_string(WEXITSTATUS(status)));
      },
      this);

  auto channel = FrameChannel::create(
      ends[0], g_main_context_default(),
      {.frame = [this](Frame frame) { handle(std::move(frame)); },
       .closed = [this](const std::string& why) { host_lost(why); }});
  if (!channel) return std::unexpected(channel.error());
  channel_ = std::move(*channel);
  return {};
}

void HostedShell::host_lost(const std::string& why) {
  if (quitting_ || !channel_) return;
  // The hang-up and the child's exit both report one loss; only the first, for the host that is
  // current, acts. Torn down outside the channel's own callback.
  const std::uint64_t generation = host_generation_;
  tasks_.post([this, why, generation] {
    if (quitting_ || generation != host_generation_) return;
    retire_page_host();
    popup_replay_.host_lost();
    const gint64 now = g_get_monotonic_time();
    std::erase_if(host_starts_, [now](gint64 start) { return now - start >= kMinuteMicroseconds; });
    if (std::ssize(host_starts_) >= kMaxHostStartsPerMinute) {
      std::cerr << "corvane: the page host keeps ending (" << why << "); quitting\n";
      quit(1);
      return;
    }
    std::cerr << "corvane: the page host ended (" << why << "); starting it again\n";
    if (auto started = start_page_host(); !started) {
      std::cerr << "corvane: " << started.error() << '\n';
      quit(1);
    }
  });
}

void HostedShell::retire_page_host() {
  // Without waiting: the loop keeps serving the tray and the shortcut. A host still alive is
  // told to go; its child watch stays to reap it.
  channel_.reset();
  if (host_pid_ > 0) kill(host_pid_, SIGTERM);
  host_pid_ = -1;
  ++host_generation_;
}

void HostedShell::stop_page_host() {
  channel_.reset();   // the host reads the end of its socket and quits
  // Hosts given up on earlier are left to the end of the process; the current one is waited for.
  for (const auto& [pid, watch] : child_watches_) g_source_remove(watch);
  child_watches_.clear();
  if (host_pid_ <= 0) return;
  // At quit only: the host has a moment to close its windows before it is killed.
  for (int waited = 0; waited < kHostExitWaitMs; waited += 10) {
    if (waitpid(host_pid_, nullptr, WNOHANG) != 0) {
      host_pid_ = -1;
      return;
    }
    g_usleep(10 * 1000);
  }
  kill(host_pid_, SIGKILL);
  waitpid(host_pid_, nullptr, 0);
  host_pid_ = -1;
}

int HostedShell::run() {
  // The session ending (SIGTERM, SIGHUP) or Ctrl+C in a terminal ends the program as Quit does,
  // so the last settings reach the disk and the clipboard goes to the clipboard manager. Only
  // while the loop runs: once it has stopped nothing would act on them, and a second signal
  // during the teardown ends the process at once, as the user meant.
  std::vector<guint> signal_sources;
  for (const int signal_number : {SIGTERM, SIGHUP, SIGINT}) {
    signal_sources.push_back(g_unix_signal_add(
        signal_number,
        [](gpointer self) -> gboolean {
          static_cast<HostedShell*>(self)->quit(0);
          return G_SOURCE_CONTINUE;
        },
        this));
  }
  g_main_loop_run(loop_);
  for (const guint source : signal_sources) g_source_remove(source);
  tasks_.close();
  stop_page_host();
  return exit_status_;
}

void HostedShell::set_handlers(ShellHandlers handlers) { handlers_ = std::move(handlers); }

bool HostedShell::post(std::function<void()> task) { return tasks_.post(std::move(task)); }

bool HostedShell::window_exists(WindowLabel) { return channel_ != nullptr; }

std::expected<void, std::string> HostedShell::send(HostOp op, WindowLabel label,
                                                   std::string payload) {
  if (!fits_in_frame(payload.size())) {
    return std::unexpected("the message is too large for the " +
                           std::string(window_label_name(label)) + " page");
  }
  popup_replay_.note_sent(op, label, payload);
  if (!channel_ || !channel_->send(Frame{op, label, std::move(payload)})) {
    return std::unexpected("the " + std::string(window_label_name(label)) +
                           " window does not exist");
  }
  return {};
}

std::expected<void, std::string> HostedShell::show_window(WindowLabel label) {
  auto sent = send(HostOp::Show, label);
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
  return send(HostOp::Move, label, encode_pair(physical.x, physical.y));
}

std::expected<void, std::string> HostedShell::resize_window(WindowLabel label, int physical_width,
                                                            int physical_height) {
  if (physical_width <= 0 || physical_height <= 0) {
    return std::unexpected("a window cannot be resized to nothing");
  }
  return send(HostOp::Resize, label, encode_pair(physical_width, physical_height));
}

std::optional<Point> HostedShell::pointer_position() { return screen_->pointer_position(); }

std::optional<Monitor> HostedShell::monitor_at(Point physical) {
  return screen_->monitor_at(physical);
}

std::optional<Monitor> HostedShell::primary_monitor() { return screen_->primary_monitor(); }

std::expected<void, std::string> HostedShell::post_to_page(WindowLabel label,
                                                           const std::string& message) {
  auto script = page_receive_script(message);
  if (!script) return std::unexpected("a bridge message was not JSON");
  popup_replay_.note_message(label, message);
  auto sent = send(HostOp::Deliver, label, std::move(*script));
  if (sent && trace_) trace_->backend_to_page(label, message);
  return sent;
}

void HostedShell::handle(Frame frame) {
  switch (frame.op) {
    case HostOp::PageMessage:
      if (trace_) trace_->page_to_backend(frame.label, frame.payload);
      if (handlers_.page_message) handlers_.page_message(frame.label, std::move(frame.payload));
      return;
    case HostOp::FocusLost:
      if (handlers_.focus_lost) handlers_.focus_lost(frame.label);
      return;
    case HostOp::CloseRequested:
      if (handlers_.close_requested) handlers_.close_requested(frame.label);
      return;
    case HostOp::PageLoaded:
      if (trace_) trace_->note(frame.label, "page loaded");
      // A host restarted under a shown popup puts it back, on the same text.
      if (auto replay = popup_replay_.take_on_page_loaded(frame.label)) {
        (void)post_to_page(WindowLabel::Popup, replay->open_message);
        for (auto& again : replay->frames) (void)send(again.op, again.label, std::move(again.payload));
      }
      return;
    case HostOp::Scale:
      if (auto scale = decode_int(frame.payload)) screen_->set_scale(*scale);
      return;
    case HostOp::MenuChosen: {
      // "checked id", for an entry of the menu we sent; anything else is not acted on.
      const auto space = frame.payload.find(' ');
      if (space == std::string::npos) return;
      const std::string id = frame.payload.substr(space + 1);
      if (!tray_) return;
      bool known = false;
      for (const auto& item : tray_->menu())
        known = known || (item.kind != linux_tray::TrayMenuEntry::Kind::Separator && item.id == id);
      if (!known) return;
      const bool checked = frame.payload.compare(0, space, "1") == 0;
      tray_->set_checked(id, checked);
      if (tray_callbacks_.menu_chosen) tray_callbacks_.menu_chosen(id, checked);
      return;
    }
    default:
      // Requests travel the other way; one arriving here is ignored rather than obeyed.
      return;
  }
}

std::expected<void, std::string> HostedShell::build_tray(const std::vector<TrayItem>& menu,
                                                         TrayCallbacks callbacks) {
  if (tray_) return std::unexpected("the tray exists already");
  tray_callbacks_ = std::move(callbacks);
  std::vector<linux_tray::TrayMenuEntry> entries;
  for (const auto& item : menu) {
    using EntryKind = linux_tray::TrayMenuEntry::Kind;
    const EntryKind kind = item.kind == TrayItem::Kind::Check       ? EntryKind::Check
                           : item.kind == TrayItem::Kind::Separator ? EntryKind::Separator
                                                                    : EntryKind::Item;
    entries.push_back({kind, item.id, item.text, item.checked});
  }
  linux_tray::DesktopTrayEvents events{
      .left_click =
          [this] {
            hover(false, 0, 0);
            if (tray_callbacks_.left_click) tray_callbacks_.left_click();
          },
      .menu_chosen =
          [this](const std::string& id, bool checked) {
            if (tray_callbacks_.menu_chosen) tray_callbacks_.menu_chosen(id, checked);
          },
      .menu_requested = [this](int x, int y, unsigned long time) { request_menu(x, y, time); },
      .hover = [this](bool inside, int x, int y) { hover(inside, x, y); },
  };
  auto tray = linux_tray::DesktopTray::create(
      g_main_context_default(), std::move(entries),
      {std::string(kAppIdentifier), std::string(kProductName), tray_png_, window_icon_pngs()},
      std::move(events));
  if (!tray) return std::unexpected(tray.error());
  tray_ = std::move(*tray);
  return {};
}

void HostedShell::set_tray_checked(const std::string& id, bool checked) {
  // The tray holds the one list both menus read (the page host's, built afresh each time it is
  // shown, and the exported one), so a restarted page host shows the tick too.
  if (tray_) tray_->set_checked(id, checked);
}

void HostedShell::request_menu(int root_x, int root_y, unsigned long time) {
  hover(false, 0, 0);
  nlohmann::json items = nlohmann::json::array();
  for (const auto& item : tray_->menu()) {
    nlohmann::json entry{{"kind", kind_name(item.kind)}, {"id", item.id}, {"text", item.text}};
    if (item.kind == linux_tray::TrayMenuEntry::Kind::Check) entry["checked"] = item.checked;
    items.push_back(std::move(entry));
  }
  const nlohmann::json request{
      {"x", root_x}, {"y", root_y}, {"time", time}, {"items", std::move(items)}};
  (void)send(HostOp::ShowMenu, WindowLabel::Popup, request.dump());
}

void HostedShell::hover(bool inside, int root_x, int root_y) {
  if (tooltip_timer_ != 0) {
    g_source_remove(tooltip_timer_);
    tooltip_timer_ = 0;
  }
  if (!inside) {
    (void)send(HostOp::HideTooltip, WindowLabel::Popup);
    return;
  }
  hover_at_ = {root_x, root_y};
  tooltip_timer_ = g_timeout_add(kTooltipDelayMs, &HostedShell::show_tooltip_now, this);
}

gboolean HostedShell::show_tooltip_now(gpointer self_pointer) {
  auto* self = static_cast<HostedShell*>(self_pointer);
  self->tooltip_timer_ = 0;
  (void)self->send(HostOp::ShowTooltip, WindowLabel::Popup,
                   encode_pair(self->hover_at_.first, self->hover_at_.second));
  return G_SOURCE_REMOVE;
}

void HostedShell::quit(int status) {
  exit_status_ = status;
  quitting_ = true;
  tasks_.close();
  // The host hides both windows as it quits.
  (void)send(HostOp::Quit, WindowLabel::Popup);
  g_main_loop_quit(loop_);
}

}  // namespace corvane::linux_shell
