// The desktop program on Linux/X11, the backend. Start-up order: the single-instance guard, a
// probe of the display, the services (global shortcut, HTTP client, the shell, the X11 desktop
// and the capture over it), the application (settings store, RewriteState, hooks), the second-
// launch listener, then the event loop, whose first task starts the page host (the child process
// that owns the two windows) and then runs the setup hook (the tray icon first).
// Reads no command-line arguments.
#include <cstdio>
#include <cstdlib>
#include <iostream>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

#include <glib.h>

#include "app/application.hpp"
#include "app/capture_adapter.hpp"
#include "core/app_identity.hpp"
#include "core/diagnostics_log.hpp"
#include "core/settings_store.hpp"
#include "platform/app_folders.hpp"
#include "platform/desktop.hpp"
#include "platform/linux/backend/hosted_shell.hpp"
#include "platform/linux/backend/single_instance.hpp"
#include "platform/linux/x11/x11_connection.hpp"
#include "platform/linux/x11/x11_desktop.hpp"
#include "platform/linux/x11/x11_shortcut_service.hpp"
#include "platform/linux/x11/x_server_loss.hpp"
#include "platform/secrets.hpp"

namespace {

// The X server went away: what is still unsaved goes to disk, and the user's terminal and the
// diagnostics log say why the program ended (x_server_loss.hpp ends the process after this).
void report_x_server_lost(const char* display) {
  const auto flushed = corvane::flush_all_stores();
  std::string message = std::string("the X server ") + display + " went away; " +
                        (flushed ? std::string("settings written")
                                 : "settings not written (" + flushed.error() + ")") +
                        "; quitting";
  std::cerr << "corvane: " << message << std::endl;
  corvane::append_diagnostics(corvane::app_log_folder(), "session: " + message);
}

constexpr int kStartupFailed = 1;

int fail(std::string_view what, std::string_view why) {
  std::cerr << "corvane: " << what << ": " << why << '\n';
  return kStartupFailed;
}

}  // namespace

int main() {
  using namespace corvane;
  using namespace corvane::linux_backend;

  // The single-instance guard, before anything that could show up on screen.
  const auto socket_path = instance_socket_path(kAppIdentifier);
  if (!socket_path) return fail("single-instance guard", socket_path.error());
  auto guard_or_handed_over = acquire_single_instance(*socket_path);
  if (!guard_or_handed_over) return fail("single-instance guard", guard_or_handed_over.error());
  if (std::holds_alternative<HandedOver>(*guard_or_handed_over)) return 0;
  std::unique_ptr<InstanceGuard> guard =
      std::move(std::get<std::unique_ptr<InstanceGuard>>(*guard_or_handed_over));

  // Every part keeps an X connection of its own; this one only tells a missing display apart
  // from the failures of the parts that follow.
  if (auto probe = x11::XConnection::open(nullptr); !probe) return fail("display", probe.error());

  // The services.
  const auto data_folder = app_data_folder();
  if (!data_folder) return fail("settings folder", data_folder.error());
  auto shortcuts = x11::X11ShortcutService::create(g_main_context_default());
  if (!shortcuts) return fail("global shortcut service", shortcuts.error());
  auto http = create_http_transport();
  if (!http) return fail("HTTP client", http.error());
  auto shell = HostedShell::create(page_host_program());
  if (!shell) return fail("window shell", shell.error());
  // Clipboard, keyboard and foreground window; they live until the process exits, so the
  // clipboard keeps serving what the program put there.
  auto desktop = x11::create_x11_desktop();
  if (!desktop) return fail("X11 desktop", desktop.error());
  DesktopCaptureActions capture(CaptureDesktop{
      .clipboard = *desktop->clipboard,
      .keyboard = *desktop->keyboard,
      .foreground = *desktop->foreground,
      .clock = system_clock(),
      .append_diagnostics =
          [](std::string_view message) { append_diagnostics(app_log_folder(), message); },
  });

  // The settings store, RewriteState and the hooks: the application installs them.
  std::unique_ptr<Application> application = Application::create(ApplicationServices{
      .shell = **shell,
      .shortcuts = **shortcuts,
      .foreground = *desktop->foreground,
      .capture = capture,
      .http_client = *http,
      .settings_file = *data_folder / kSettingsFileName,
      .start_detached = {},
      .write_error_line = {},
      .connection_policy = read_system_connection_policy,
      // The Secret Service when one runs; settings.json otherwise (the keeper logs which).
      .open_credential_store = open_system_credential_store,
      .append_diagnostics =
          [](std::string_view message) { append_diagnostics(app_log_folder(), message); },
  });
  x11::leave_when_x_server_lost(&report_x_server_lost);
  guard->listen([&application] { application->second_launch(); });

  // The loop; once it runs, the page host (its windows exist from then on) and the setup hook.
  // The host is started first but only loads GTK and WebKit in its own time, so the tray icon
  // and the shortcut the setup hook makes are not kept waiting.
  int startup_status = 0;
  (*shell)->post([&] {
    if (auto windows = (*shell)->start_page_host(); !windows) {
      startup_status = fail("windows", windows.error());
      (*shell)->quit(startup_status);
      return;
    }
    if (auto setup = application->setup_hook(); !setup) {
      startup_status = fail("setup", setup.error());
      (*shell)->quit(startup_status);
    }
  });
  return application->finish((*shell)->run());
}
