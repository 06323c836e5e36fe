// corvane.exe: the tray program. A GUI-subsystem process: nothing shows but the tray icon, and
// fatal start-up errors go to the standard error stream with a non-zero status.
#include <windows.h>
#include <objbase.h>

#include <cstdio>
#include <string>

#include "WebView2.h"
#include "platform/desktop.hpp"
#include "platform/windows/message_window.hpp"
#include "platform/windows/single_instance.hpp"
#include "platform/windows/webview2_runtime.hpp"
#include "platform/windows/wide_text.hpp"

namespace {

constexpr wchar_t kIdentifier[] = L"com.corvane.desktop";

int fail(const std::string& reason) {
  std::fprintf(stderr, "corvane: cannot start: %s\n", reason.c_str());
  std::fflush(stderr);
  return 1;
}

// The browser profile of the two web views, beside the diagnostics log.
std::wstring webview_profile_folder() {
  auto logs = corvane::app_log_folder();
  if (!logs) return L"";
  return (logs->parent_path() / L"webview").wstring();
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int) {
  // 1. Single instance, before any window, tray icon or shortcut of this process exists.
  auto instance = corvane::win::SingleInstance::acquire(kIdentifier);
  if (!instance) return fail(instance.error());
  if (instance->role() == corvane::win::SingleInstance::Role::HandedOver) return 0;

  // WebView2 and the shell's COM objects want a single-threaded apartment on the UI thread.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))) {
    return fail("COM cannot be initialised");
  }
  auto window = corvane::win::MessageWindow::create(
      corvane::win::SingleInstance::window_class_name(kIdentifier));
  if (!window) return fail(window.error());

  auto http = corvane::create_http_transport();
  if (!http) return fail(http.error());

  const std::wstring profile = webview_profile_folder();
  if (profile.empty()) return fail("the local application data folder cannot be resolved");
  auto environment = corvane::win::create_webview2_environment(profile);
  if (!environment) return fail(*&environment.error());

  // The WebView2 windows, tray and page bridge on top of this environment are not part of this
  // build yet; say so rather than run without a user interface.
  (*environment)->Release();
  return fail("the WebView2 window shell is not built into this version");
}
