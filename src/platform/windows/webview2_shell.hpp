// The window shell on Win32 + WebView2: the popup and settings windows hosting the page from
// the embedded assets on a private origin, the page bridge, the tray icon and the UI task queue
// (the message window). Everything here runs on the UI thread except Shell::post. The shell
// owns the environment, wires each view's events and rebuilds or reloads the views when the
// runtime fails or updates; each window's own state is a WebWindow (web_window.hpp) and the
// page's files are served by asset_origin.hpp.
#pragma once

#include <chrono>
#include <expected>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"
#include "platform/windows/message_window.hpp"
#include "platform/windows/win32_foreground_activation.hpp"

struct ICoreWebView2Environment;

namespace corvane::win {

struct AppContext;

// A new WebView2 environment; the caller owns the one reference of the result.
using EnvironmentFactory = std::function<std::expected<ICoreWebView2Environment*, std::string>()>;

// How long the settings page is left hidden before it is suspended. The window is most often
// closed straight after a change, and the page still has the save's answer to take and its
// "saved" badge to clear, a few seconds at worst on a slow disk or service; suspended in the
// middle, it would show that stale state when next opened. Ten seconds is well past that, and
// a window closed for the rest of the day loses nothing by the wait.
inline constexpr std::chrono::milliseconds kSettingsSuspendDelay{10'000};

struct WebView2ShellParts {
  // Called at the start, and again whenever the web views are rebuilt: after the browser
  // process ended, or once both windows are hidden when a newer runtime is installed.
  EnvironmentFactory create_environment;
  ForegroundCalls foreground;
  std::function<void(std::string_view)> log;  // one line for the diagnostics log
  std::chrono::milliseconds settings_suspend_delay = kSettingsSuspendDelay;  // tests shorten it
};

// Creates both windows hidden and waits (pumping messages) until both web views exist. The page
// is served from the context's embedded files.
std::expected<std::unique_ptr<Shell>, std::string> create_webview2_shell(
    WebView2ShellParts parts, MessageWindow& message_window, const AppContext& context);

}  // namespace corvane::win
