// The platform-neutral application: start-up hooks, window routines, tray, shortcut commands and
// the page bridge, built over the seams of platform/desktop.hpp. Windows and Linux share it; each
// platform's main only creates the services and wires the calls below.
//
// Call order for a platform main (all on the main thread, which is the UI thread for good):
//   1. Single-instance guard. A second launch hands over and exits 0 before anything below.
//   2. Create the platform services: Shell (windows may be created now or when the loop is
//      ready, both hidden), ShortcutService (nothing registered), HttpTransport, Foreground and
//      the capture adapter (capture_adapter.hpp).
//   3. Application::create(services). It opens the shared settings store, creates RewriteState,
//      and installs its handlers: Shell::set_handlers (page messages, focus loss, close
//      requests) and ShortcutService::set_handler (the press handler).
//   4. Start the event loop; once it is ready and both windows exist, call setup_hook() on the
//      UI thread. A failure is fatal: print it on standard error and exit non-zero.
//   5. Every later launch reported by the guard: second_launch() on the UI thread.
//   6. Quit (tray) calls Shell::quit(0). The loop's status goes through finish() before the
//      platform tears its services down.
// The Application must outlive the event loop: detached grab and paste threads hold on to it,
// and on the services; wait_for_detached_work() says when none is left.
#pragma once

#include <atomic>
#include <chrono>
#include <expected>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <thread>

#include "app/capture_actions.hpp"
#include "core/popup_reason.hpp"
#include "platform/desktop.hpp"
#include "platform/http_transport.hpp"
#include "platform/secrets.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {

class SettingsStore;
class Bridge;
class ShortcutControl;
class WindowRoutines;

struct ApplicationServices {
  Shell& shell;
  ShortcutService& shortcuts;
  Foreground& foreground;
  CaptureActions& capture;
  std::shared_ptr<HttpTransport> http_client;
  // <data folder>/settings.json; opened here with the backend's 100 ms quiet period.
  std::filesystem::path settings_file;
  // Starts a thread that nobody joins (shortcut presses, pastes). Empty: std::thread + detach.
  std::function<void(std::function<void()>)> start_detached;
  // Receives one finished line for the standard error stream. Empty: std::cerr.
  std::function<void(std::string_view line)> write_error_line;
  // Whether the administrator allows direct connections to a model server. Empty: allowed.
  std::function<ConnectionPolicy()> connection_policy;
  // The system's credential store for the secrets (open_system_credential_store). Empty: they
  // stay in the settings file.
  CredentialStoreOpener open_credential_store;
  // Appends one line to the diagnostics log (never text, keys or prompts). Empty: none.
  std::function<void(std::string_view message)> append_diagnostics;
};

class Application {
 public:
  // Call on the UI thread: it becomes the thread the bridge answers on directly.
  static std::unique_ptr<Application> create(ApplicationServices services);
  ~Application();
  Application(const Application&) = delete;
  Application& operator=(const Application&) = delete;

  // Once, on the UI thread, when the loop is ready and both windows exist: tray, the saved
  // shortcut, and the settings window when the chosen connection cannot work (the service
  // without a usable invite code, a direct connection without an address or a model), decided
  // once the secrets have loaded (a failure to show it then ends the loop with status 1).
  std::expected<void, std::string> setup_hook();
  // The running instance was launched again: show its settings window; errors are dropped.
  void second_launch();
  // One bridge message from a page (also installed as ShellHandlers::page_message).
  void on_page_message(WindowLabel from, std::string_view message);

  // The window routines. show_popup and hide_popup may be called from any thread.
  std::expected<void, std::string> show_popup(PopupReason reason, std::string text);
  std::expected<void, std::string> hide_popup();
  std::expected<void, std::string> show_settings();

  // How a platform waits after its loop: until idle() or the bound has passed; true when idle.
  // One that owns the clipboard keeps answering the system's requests to its windows meanwhile.
  using WorkWait =
      std::function<bool(const std::function<bool()>& idle, std::chrono::milliseconds bound)>;
  // After the loop: waits (once, up to 5 s, through wait when given) for grabs and pastes still
  // running, writes what the settings store still holds, and returns the loop's status. When one
  // is still running it ends the process with that status instead, since the teardown would
  // pull its services away.
  int finish(int loop_status, const WorkWait& wait = {});
  // Waits up to bound for the grabs and pastes still running on threads of their own; true when
  // none is left. A paste in flight gives the user's clipboard back only at its end.
  bool wait_for_detached_work(std::chrono::milliseconds bound);

  RewriteState& rewrite_state();
  std::atomic<WindowHandle>& last_foreground_window();
  // The shared store, or why it could not be opened.
  std::expected<std::shared_ptr<SettingsStore>, std::string> settings_store() const;

 private:
  explicit Application(ApplicationServices services);
  struct Parts;
  class DetachedWork;
  std::unique_ptr<Parts> parts_;
  // Shared with the threads, which end their count after the Application may be gone.
  std::shared_ptr<DetachedWork> detached_work_;
};

}  // namespace corvane
