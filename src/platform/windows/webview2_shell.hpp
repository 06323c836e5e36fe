// The window shell on Win32 + WebView2: the popup and settings windows hosting the page from
// the embedded assets on a private origin, the page bridge, the tray icon and the UI task queue
// (the message window). Everything here runs on the UI thread except Shell::post.
#pragma once

#include <expected>
#include <memory>
#include <string>

#include "platform/desktop.hpp"
#include "platform/windows/message_window.hpp"

struct ICoreWebView2Environment;

namespace corvane::win {

struct AppContext;

// Creates both windows hidden and waits (pumping messages) until both web views exist. The page
// is served from the context's embedded files.
std::expected<std::unique_ptr<Shell>, std::string> create_webview2_shell(
    ICoreWebView2Environment* environment, MessageWindow& message_window,
    const AppContext& context);

}  // namespace corvane::win
