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
};

// What the popup shows when a rewrite's answer runs past what one call may hand it.
inline constexpr std::string_view kAnswerTooLongMessage =
    "응답이 너무 길어서 받지 않았어요. 더 짧은 문장으로 다시 시도해 주세요.";

// Runs the named command and answers through the responder exactly once; false when no command
// has that name (nothing ran and nothing was answered).
bool handle_command(CommandContext& context, std::string_view name, const nlohmann::json& args,
                    const Responder& responder);

}  // namespace corvane
