#include "app/application.hpp"

#include <condition_variable>
#include <cstdlib>
#include <iostream>
#include <mutex>
#include <thread>
#include <utility>

#include "app/bridge.hpp"
#include "app/command_table.hpp"
#include "app/page_sender.hpp"
#include "app/shortcut_control.hpp"
#include "app/tray_menu.hpp"
#include "app/window_routines.hpp"
#include "core/settings_store.hpp"

namespace corvane {

struct Application::Parts {
  explicit Parts(ApplicationServices given)
      : services(std::move(given)),
        store(SettingsStore::open(services.settings_file, kBackendAutosaveQuietPeriod)),
        pages(services.shell, std::this_thread::get_id()),
        windows(services.shell, pages, rewrite),
        shortcuts(
            services.shortcuts, [this] { return open_store(); }, services.write_error_line),
        commands{rewrite,
                 [this] { return open_store(); },
                 windows,
                 shortcuts,
                 services.capture,
                 services.foreground,
                 last_foreground_window,
                 services.start_detached,
                 services.connection_policy},
        bridge(pages, commands) {
    rewrite.http_client = services.http_client;
    rewrite.log_line = services.append_diagnostics;
  }

  std::expected<std::shared_ptr<SettingsStore>, std::string> open_store() const {
    if (!store) return std::unexpected(store.error());
    return *store;
  }

  ApplicationServices services;
  // Opened once for the process; every later use, the pages' included, shares this instance.
  std::expected<std::shared_ptr<SettingsStore>, std::string> store;
  RewriteState rewrite;
  std::atomic<WindowHandle> last_foreground_window{0};
  PageSender pages;
  WindowRoutines windows;
  ShortcutControl shortcuts;
  CommandContext commands;
  Bridge bridge;
};

// Counts the detached threads still running.
class Application::DetachedWork {
 public:
  void begin() {
    std::lock_guard lock(mutex_);
    ++running_;
  }
  void end() {
    std::lock_guard lock(mutex_);
    if (--running_ == 0) idle_.notify_all();
  }
  bool wait_idle(std::chrono::milliseconds bound) {
    std::unique_lock lock(mutex_);
    return idle_.wait_for(lock, bound, [this] { return running_ == 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable idle_;
  int running_ = 0;
};

namespace {

// How long a quitting program waits for grabs and pastes still running. They end within about
// 2 s unless another program stalls the clipboard; past this the program leaves without them,
// and such a grab's clipboard is not restored.
constexpr std::chrono::milliseconds kDetachedWorkBound{5000};

void start_detached_thread(std::function<void()> task) { std::thread(std::move(task)).detach(); }

void write_to_stderr(std::string_view line) { std::cerr << line << std::flush; }

}  // namespace

std::unique_ptr<Application> Application::create(ApplicationServices services) {
  auto work = std::make_shared<DetachedWork>();
  auto start = services.start_detached ? std::move(services.start_detached)
                                       : std::function(start_detached_thread);
  services.start_detached = [work, start = std::move(start)](std::function<void()> task) {
    work->begin();
    // Counted until the task is gone, run or not: a thread that never started, or a task
    // dropped unrun, must not keep the program waiting.
    std::shared_ptr<void> running(nullptr, [work](void*) { work->end(); });
    start([running = std::move(running), task = std::move(task)] { task(); });
  };
  if (!services.write_error_line) services.write_error_line = write_to_stderr;
  std::unique_ptr<Application> app(new Application(std::move(services)));
  app->detached_work_ = std::move(work);
  return app;
}

bool Application::wait_for_detached_work(std::chrono::milliseconds bound) {
  return detached_work_->wait_idle(bound);
}

int Application::finish(int loop_status, const WorkWait& wait) {
  const bool idle =
      wait ? wait([this] { return wait_for_detached_work(std::chrono::milliseconds(0)); },
                  kDetachedWorkBound)
           : wait_for_detached_work(kDetachedWorkBound);
  // Whatever changed in the last quiet period reaches the disk.
  (void)flush_all_stores();
  if (!idle) std::_Exit(loop_status);
  return loop_status;
}

Application::Application(ApplicationServices services)
    : parts_(std::make_unique<Parts>(std::move(services))) {
  Parts& parts = *parts_;
  ShellHandlers handlers;
  handlers.page_message = [this](WindowLabel from, std::string message) {
    on_page_message(from, message);
  };
  handlers.focus_lost = [&parts](WindowLabel window) { parts.windows.on_focus_lost(window); };
  handlers.close_requested = [&parts](WindowLabel window) {
    parts.windows.on_close_requested(window);
  };
  handlers.foreground_refused = [&parts](WindowLabel window) {
    parts.windows.on_foreground_refused(window);
  };
  // What the last quiet period held must reach the disk before the system ends the process.
  handlers.session_ending = [] { (void)flush_all_stores(); };
  parts.services.shell.set_handlers(std::move(handlers));

  // The press handler: a grab waits on keys and the clipboard for up to a couple of seconds, so
  // each press gets a thread of its own and the UI thread returns at once. Released: nothing.
  parts.services.shortcuts.set_handler([this, &parts](ShortcutState state) {
    if (state != ShortcutState::Pressed) return;
    parts.services.start_detached([this, &parts] {
      parts.services.capture.grab(parts.last_foreground_window,
                                  [this](PopupReason reason, std::string text) {
                                    (void)show_popup(reason, std::move(text));
                                  });
    });
  });
}

Application::~Application() {
  // First: a rewrite still streaming reports to the page sender and a responder, which go
  // with the parts below, while the transport's runtime may deliver for a while yet.
  parts_->rewrite.abandon_calls();
}

std::expected<void, std::string> Application::setup_hook() {
  Parts& parts = *parts_;
  TrayActions actions{
      .open_popup_for_typing = [this] { (void)show_popup(PopupReason::Manual, {}); },
      .show_settings = [this] { (void)show_settings(); },
      .set_shortcut_paused =
          [&parts](bool paused) {
            (void)parts.shortcuts.set_shortcut_paused(paused);
            // The menu only reports the choice; the tick is drawn from the application's flag.
            parts.services.shell.set_tray_checked(std::string(kTrayPauseId),
                                                  parts.shortcuts.paused());
          },
      .quit = [&parts] { parts.services.shell.quit(0); },
  };
  if (auto tray = parts.services.shell.build_tray(tray_menu_items(parts.shortcuts.paused()),
                                                  make_tray_callbacks(std::move(actions)));
      !tray) {
    return tray;
  }
  parts.shortcuts.register_shortcut_at_start();
  auto store = parts.open_store();
  const RewriteRoute route = route_from_settings(
      store ? store->get() : nullptr,
      parts.services.connection_policy ? parts.services.connection_policy() : ConnectionPolicy{});
  const bool can_work = route.connection.kind == ConnectionKind::OpenAi
                            ? direct_connection_complete(route.connection)
                            : route.secret.has_value();
  if (!can_work) return show_settings();
  return {};
}

void Application::second_launch() { (void)show_settings(); }

void Application::on_page_message(WindowLabel from, std::string_view message) {
  parts_->bridge.on_message(from, message);
}

std::expected<void, std::string> Application::show_popup(PopupReason reason, std::string text) {
  return parts_->windows.show_popup(reason, std::move(text));
}

std::expected<void, std::string> Application::hide_popup() { return parts_->windows.hide_popup(); }

std::expected<void, std::string> Application::show_settings() {
  return parts_->windows.show_settings();
}

RewriteState& Application::rewrite_state() { return parts_->rewrite; }

std::atomic<WindowHandle>& Application::last_foreground_window() {
  return parts_->last_foreground_window;
}

std::expected<std::shared_ptr<SettingsStore>, std::string> Application::settings_store() const {
  return parts_->open_store();
}

}  // namespace corvane
