// The commands a page may call, matched by exact, case-sensitive name.
#pragma once

#include <atomic>
#include <functional>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/capture_actions.hpp"
#include "app/responder.hpp"
#include "app/shortcut_control.hpp"
#include "app/window_routines.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {

// Everything a command body may touch, owned by the Application.
struct CommandContext {
  RewriteState& rewrite;
  StoreAccess store;
  WindowRoutines& windows;
  ShortcutControl& shortcuts;
  CaptureActions& capture;
  Foreground& foreground;
  std::atomic<WindowHandle>& last_foreground_window;
  std::function<void(std::function<void()>)> start_detached;
  // Whether the administrator allows direct connections to a model server; read at each use.
  std::function<ConnectionPolicy()> connection_policy;
};

// Runs the named command and answers through the responder exactly once; false when no command
// has that name (nothing ran and nothing was answered).
bool handle_command(CommandContext& context, std::string_view name, const nlohmann::json& args,
                    const Responder& responder);

}  // namespace corvane
