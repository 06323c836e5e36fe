// The application context: what the backend carries inside itself (the tray image), put together
// once at start-up before the application is built. The page and the window icons are the page
// host's.
#pragma once

#include <expected>
#include <span>
#include <string>
#include <vector>

namespace corvane::linux_shell {

struct AppContext {
  std::span<const unsigned char> tray_png;   // the 32 px tray image
};

// The embedded PNGs of the theme-size window icons (16 to 256 px) the page host's windows
// carry, smallest first.
std::vector<std::span<const unsigned char>> window_icon_pngs();

// Gathers the embedded tray image; fails when it is missing, which only a broken build can cause.
std::expected<AppContext, std::string> build_app_context();

// The same, on a thread of its own with an 8 MiB stack (the depth the context build is allowed),
// waited for. Fails when the thread cannot be started (a distinct error: start-up cannot go on).
struct ContextThreadError {
  bool thread_failed = false;   // true: the thread could not start; false: the build failed
  std::string message;
};
std::expected<AppContext, ContextThreadError> build_app_context_on_thread();

}  // namespace corvane::linux_shell
