#include "app/command_table.hpp"

#include <array>
#include <cstddef>
#include <expected>
#include <string>
#include <utility>

#include "app/command_args.hpp"
#include "core/settings_store.hpp"
#include "core/text.hpp"
#include "rewrite/connection_check.hpp"
#include "rewrite/messages.hpp"

namespace corvane {
namespace {

using nlohmann::json;

constexpr std::string_view kNull = "null";

// The most text one rewrite hands the popup. A rewrite is as long as a message or a document
// someone selected; an answer past this is a service gone wrong, and taking it on would leave
// the popup laying out megabytes while Escape waits behind them, and every process holding
// copies. One refused piece ends the call, and the rest is not read.
constexpr std::size_t kMaxAnswerBytes = 1024 * 1024;

using CommandBody = void (*)(CommandContext&, std::string_view name, const json& args,
                             const Responder&);

void answer(const Responder& responder, const std::expected<void, std::string>& outcome) {
  if (outcome) {
    responder.resolve(kNull);
  } else {
    responder.reject_with_text(outcome.error());
  }
}

void answer(const Responder& responder, const std::expected<std::string, std::string>& outcome) {
  if (outcome) {
    responder.resolve(to_json_string(*outcome));
  } else {
    responder.reject_with_text(outcome.error());
  }
}

std::string server_error_json(const ServerError& error) {
  // Member order matters to nobody's parser but is part of the contract: code, then message.
  std::string text = R"({"code":)";
  text += to_json_string(error.code);
  text += R"(,"message":)";
  text += to_json_string(error.message);
  text += '}';
  return text;
}

ConnectionPolicy current_policy(const CommandContext& context) {
  return context.connection_policy ? context.connection_policy() : ConnectionPolicy{};
}

// Where a rewrite goes, decided by the call itself once it has advanced the generation: the
// stored connection under the administrator's policy, with its secret.
std::function<RewriteRoute()> rewrite_route(const CommandContext& context) {
  return [store = context.store, policy = context.connection_policy] {
    auto opened = store();
    return route_from_settings(opened ? opened->get() : nullptr,
                               policy ? policy() : ConnectionPolicy{});
  };
}

void run_rewrite(CommandContext& context, std::string_view name, const json& args,
                 const Responder& responder) {
  auto rewrite_args = take_rewrite_args(args, name, "args");
  if (!rewrite_args) return responder.reject_with_text(rewrite_args.error());
  auto channel = take_channel_arg(args, name, "onChunk");
  if (!channel) return responder.reject_with_text(channel.error());

  ChunkSink on_chunk =
      [&pages = responder.pages(), page = responder.page(), channel = *channel,
       sent = std::size_t{0}](std::string_view piece) mutable -> std::expected<void, std::string> {
    // Refused whole, so the page never holds a cut-off answer it might paste as if complete.
    if (piece.size() > kMaxAnswerBytes - sent) {
      return std::unexpected(std::string(rewrite_messages::kAnswerTooLong));
    }
    sent += piece.size();
    return pages.send(page, encode_channel(channel, piece));
  };
  RewriteDone on_done = [responder](std::expected<void, ServerError> outcome) {
    if (outcome) {
      responder.resolve(kNull);
    } else {
      responder.reject(server_error_json(outcome.error()));
    }
  };
  start_rewrite_to(context.rewrite, rewrite_route(context), std::move(*rewrite_args),
                   std::move(on_chunk), std::move(on_done));
}

void run_copy_text(CommandContext& context, std::string_view name, const json& args,
                   const Responder& responder) {
  auto text = take_string_arg(args, name, "text");
  if (!text) return responder.reject_with_text(text.error());
  answer(responder, context.capture.copy(*text));
}

void run_replace_selection(CommandContext& context, std::string_view name, const json& args,
                           const Responder& responder) {
  auto text = take_string_arg(args, name, "text");
  if (!text) return responder.reject_with_text(text.error());
  // The page hears back before any of the paste happens, and whatever the paste's outcome.
  responder.resolve(kNull);
  context.start_detached([&capture = context.capture, &windows = context.windows,
                          &last = context.last_foreground_window, text = std::move(*text)] {
    const PasteOutcome outcome =
        capture.paste(last, text, [&windows] { (void)windows.hide_popup(); });
    // The popup had to go before the paste could start; with nothing pasted it comes back
    // holding the result, so the rewrite is not lost and Enter can try again.
    if (outcome == PasteOutcome::Skipped) (void)windows.show_popup_after_failed_paste(text);
  });
}

void run_hide_popup(CommandContext& context, std::string_view, const json&,
                    const Responder& responder) {
  auto hidden = context.windows.hide_popup();
  if (!hidden) return responder.reject_with_text(hidden.error());
  const WindowHandle last = context.last_foreground_window.load();
  if (last != 0 && context.foreground.exists(last)) context.foreground.activate(last);
  responder.resolve(kNull);
}

void run_open_settings(CommandContext& context, std::string_view, const json&,
                       const Responder& responder) {
  auto hidden = context.windows.hide_popup();
  if (!hidden) return responder.reject_with_text(hidden.error());
  answer(responder, context.windows.show_settings());
}

void run_get_shortcut(CommandContext& context, std::string_view, const json&,
                      const Responder& responder) {
  responder.resolve(to_json_string(format_accelerator(context.shortcuts.load_shortcut())));
}

void run_set_shortcut(CommandContext& context, std::string_view name, const json& args,
                      const Responder& responder) {
  auto accelerator = take_string_arg(args, name, "accelerator");
  if (!accelerator) return responder.reject_with_text(accelerator.error());
  answer(responder, context.shortcuts.set_shortcut(*accelerator));
}

void run_reset_shortcut(CommandContext& context, std::string_view, const json&,
                        const Responder& responder) {
  answer(responder, context.shortcuts.reset_shortcut());
}

void run_pause_shortcut(CommandContext& context, std::string_view name, const json& args,
                        const Responder& responder) {
  auto paused = take_bool_arg(args, name, "paused");
  if (!paused) return responder.reject_with_text(paused.error());
  // The settings screen's bracket around a recording, not the user's pause from the tray.
  answer(responder, context.shortcuts.hold_for_recording(*paused));
}

void run_accessibility_status(CommandContext&, std::string_view name, const json& args,
                              const Responder& responder) {
  // Required although unused: a page that forgets it should hear about it.
  auto prompt = take_bool_arg(args, name, "prompt");
  if (!prompt) return responder.reject_with_text(prompt.error());
  responder.resolve("true");
}

void run_open_accessibility_settings(CommandContext&, std::string_view, const json&,
                                     const Responder& responder) {
  responder.resolve(kNull);
}

// The settings page's "연결" card: whether the second choice may be offered.
void run_connection_policy(CommandContext& context, std::string_view, const json&,
                           const Responder& responder) {
  const ConnectionPolicy policy = current_policy(context);
  json answer = {{"allowDirect", policy.allow_direct}, {"reason", nullptr}};
  if (!policy.allow_direct) answer["reason"] = kDirectForbiddenReason;
  responder.resolve(answer.dump());
}

// "연결 확인": the model list of the server the page names. A null key means the stored one.
void run_check_connection(CommandContext& context, std::string_view name, const json& args,
                          const Responder& responder) {
  auto base_url = take_string_arg(args, name, "baseUrl");
  if (!base_url) return responder.reject_with_text(base_url.error());
  auto model = take_string_arg(args, name, "model");
  if (!model) return responder.reject_with_text(model.error());
  auto key = take_optional_string_arg(args, name, "apiKey");
  if (!key) return responder.reject_with_text(key.error());

  ConnectionCheckRequest request{std::move(*base_url), std::move(*model), std::nullopt};
  if (*key) {
    const std::string_view trimmed = trim_white_space(**key);
    if (!trimmed.empty()) request.key = std::string(trimmed);
  } else {
    auto opened = context.store();
    request.key = look_up_api_key(opened ? opened->get() : nullptr);
  }
  start_connection_check(context.rewrite, std::move(request),
                         [responder](ConnectionCheck check) {
                           json answer = {{"outcome", check.outcome},
                                          {"models", check.models},
                                          {"message", check.message}};
                           responder.resolve(answer.dump());
                         });
}

struct Command {
  std::string_view name;
  CommandBody body;
};

constexpr std::array kCommands = {
    Command{"rewrite", run_rewrite},
    Command{"copy_text", run_copy_text},
    Command{"replace_selection", run_replace_selection},
    Command{"hide_popup", run_hide_popup},
    Command{"open_settings", run_open_settings},
    Command{"get_shortcut", run_get_shortcut},
    Command{"set_shortcut", run_set_shortcut},
    Command{"reset_shortcut", run_reset_shortcut},
    Command{"pause_shortcut", run_pause_shortcut},
    Command{"accessibility_status", run_accessibility_status},
    Command{"open_accessibility_settings", run_open_accessibility_settings},
    Command{"connection_policy", run_connection_policy},
    Command{"check_connection", run_check_connection},
};

}  // namespace

bool handle_command(CommandContext& context, std::string_view name, const json& args,
                    const Responder& responder) {
  for (const Command& command : kCommands) {
    if (command.name == name) {
      command.body(context, command.name, args, responder);
      return true;
    }
  }
  return false;
}

}  // namespace corvane
