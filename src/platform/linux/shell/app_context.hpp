// The application context: what the program carries inside itself (the page, the icons), put
// together once at start-up before the application is built.
#pragma once

#include <expected>
#include <string>

#include "platform/linux/shell/gtk_shell.hpp"

namespace corvane::linux_shell {

struct AppContext {
  ShellAssets assets;
};

// Gathers the embedded page and icons; fails when the page has no index.html or the tray image
// is missing, which only a broken build can cause.
std::expected<AppContext, std::string> build_app_context();

// The same, on a thread of its own with an 8 MiB stack (the depth the context build is allowed),
// waited for. Fails when the thread cannot be started (a distinct error: start-up cannot go on).
struct ContextThreadError {
  bool thread_failed = false;   // true: the thread could not start; false: the build failed
  std::string message;
};
std::expected<AppContext, ContextThreadError> build_app_context_on_thread();

}  // namespace corvane::linux_shell
