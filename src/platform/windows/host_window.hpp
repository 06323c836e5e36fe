// The top-level windows that host the two web views, as Windows sees them, read off the shared
// window table (platform/window_table.hpp). The popup is a frameless, topmost tool window (so
// never in the taskbar) with a drop shadow, and it has no redirection surface of its own: all it
// shows is the web view's content, which WebView2 composes with per-pixel alpha, so around the
// page's rounded panel the desktop shows through. The settings window is an ordinary framed,
// resizable application window.
#pragma once

#include <windows.h>

#include <expected>
#include <string>

#include "platform/window_table.hpp"

namespace corvane::win {

// The outer size of a window of config whose client area (the page) is width x height logical
// pixels at dpi: the frame, scaled for that dpi, comes on top.
SIZE frame_size_for_client(const WindowConfig& config, int width, int height, UINT dpi);

// Creates the window hidden, its client area at the configured size for the window's DPI; the
// settings window centred on the primary monitor's work area. Its class is registered with
// procedure on first use; create_param reaches the procedure in WM_NCCREATE.
std::expected<HWND, std::string> create_host_window(const WindowConfig& config, WNDPROC procedure,
                                                    void* create_param);

}  // namespace corvane::win
