// corvane.exe: the tray program. A GUI-subsystem process: nothing shows but the tray icon, and
// fatal start-up errors go to the standard error stream with a non-zero status.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

#include "WebView2.h"
#include "app/application.hpp"
#include "app/capture_adapter.hpp"
#include "core/app_identity.hpp"
#include "core/diagnostics_log.hpp"
#include "core/settings_store.hpp"
#include "platform/app_folders.hpp"
#include "platform/desktop.hpp"
#include "platform/secrets.hpp"
#include "platform/windows/app_context.hpp"
#include "platform/windows/com_handler.hpp"
#include "platform/windows/context_failure.hpp"
#include "platform/windows/dll_search.hpp"
#include "platform/windows/message_window.hpp"
#include "platform/windows/single_instance.hpp"
#include "platform/windows/webview2_runtime.hpp"
#include "platform/windows/webview2_shell.hpp"
#include "platform/windows/webview_profile.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_clipboard.hpp"
#include "platform/windows/win32_foreground.hpp"
#include "platform/windows/win32_keyboard.hpp"
#include "platform/windows/win32_shortcut_service.hpp"

namespace {

int fail(const std::string& reason) {
  std::fprintf(stderr, "corvane: cannot start: %s\n", reason.c_str());
  std::fflush(stderr);
  return 1;
}

void log_line(std::string_view message) {
  corvane::append_diagnostics(corvane::app_log_folder(), message);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // Before anything can load a library by name: system DLLs from System32 only.
  if (!corvane::win::restrict_dll_search()) return fail("the DLL search cannot be restricted");
  // Single instance, before any window, tray icon or shortcut of this process exists.
  const std::wstring identifier = corvane::win::to_wide(corvane::kAppIdentifier);
  auto instance = corvane::win::SingleInstance::acquire(identifier);
  if (!instance) return fail(instance.error());
  if (instance->role() == corvane::win::SingleInstance::Role::HandedOver) return 0;

  // WebView2 and shell32's COM objects want a single-threaded apartment on the UI thread.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return fail("COM cannot be initialised");
  }
  auto window = corvane::win::MessageWindow::create(
      corvane::win::SingleInstance::window_class_name(identifier));
  if (!window) return fail(window.error());

  auto http = corvane::create_http_transport();
  if (!http) return fail(http.error());

  // The application context, before any window is built.
  auto context = corvane::win::build_app_context();
  if (!context) return corvane::win::report_context_failure(context.error());

  // The browser profile of the two web views, beside the diagnostics log.
  auto logs = corvane::app_log_folder();
  if (!logs) return fail("the local application data folder cannot be resolved");
  auto profile = corvane::win::claim_webview_profile(logs->parent_path());
  if (!profile) return fail(profile.error());

  // Both windows are created hidden, each with its web view, before the setup hook runs.
  auto shell = corvane::win::create_webview2_shell(
      corvane::win::WebView2ShellParts{
          .create_environment =
              [folder = profile->folder().wstring()] {
                return corvane::win::create_webview2_environment(folder);
              },
          .foreground = {},
          .log = log_line,
      },
      **window, *context);
  if (!shell) return fail(shell.error());
  auto shortcuts = corvane::win::create_win32_shortcut_service(**window);
  auto foreground = corvane::win::create_win32_foreground(log_line);
  auto keyboard = corvane::win::create_win32_keyboard();
  auto clipboard = corvane::win::create_win32_clipboard(**window, corvane::system_clock());
  corvane::DesktopCaptureActions capture(corvane::CaptureDesktop{
      *clipboard, *keyboard, *foreground, corvane::system_clock(), log_line});
  auto data_folder = corvane::app_data_folder();
  if (!data_folder) return fail(data_folder.error());

  auto application = corvane::Application::create(corvane::ApplicationServices{
      .shell = **shell,
      .shortcuts = *shortcuts,
      .foreground = *foreground,
      .capture = capture,
      .http_client = *http,
      .settings_file = *data_folder / corvane::kSettingsFileName,
      .start_detached = {},
      .write_error_line = {},
      .connection_policy = corvane::read_system_connection_policy,
      // The Credential Manager; a code an older version left in the roaming settings.json is
      // moved there at start.
      .open_credential_store = corvane::open_system_credential_store,
      .append_diagnostics = log_line,
  });
  if (!application) return fail("the application cannot be built");
  (*window)->set_second_launch_handler([&application] { application->second_launch(); });
  if (auto setup = application->setup_hook(); !setup) return fail(setup.error());

  const int status = corvane::win::run_message_loop();
  // A paste still running needs this thread: the message window owns the clipboard while the
  // paste's text is on it, so the one wait for running work keeps answering the system's
  // requests to it (the text's rendering, the clipboard emptied).
  return application->finish(status, corvane::win::serve_sent_messages_until);
}
