#include "app/command_table.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <optional>
#include <string>
#include <utility>

#include "app/command_args.hpp"
#include "capture/terminal_kind.hpp"
#include "core/clean_text.hpp"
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
  return coded_error_json(error.code, error.message);
}

ConnectionPolicy current_policy(const CommandContext& context) {
  return context.connection_policy ? context.connection_policy() : ConnectionPolicy{};
}

// Where a rewrite goes, decided by the call itself once it has advanced the generation: the
// stored connection under the administrator's policy, with its secret.
std::function<RewriteRoute()> rewrite_route(const CommandContext& context) {
  return [store = context.store, &secrets = context.secrets, policy = context.connection_policy] {
    auto opened = store();
    return route_from_settings(opened ? opened->get() : nullptr, &secrets,
                               policy ? policy() : ConnectionPolicy{});
  };
}

bool wait_for_secrets(CommandContext& context, CommandBody body, std::string_view name,
                      const json& args, const Responder& responder);

void run_rewrite(CommandContext& context, std::string_view name, const json& args,
                 const Responder& responder) {
  if (wait_for_secrets(context, run_rewrite, name, args, responder)) return;
  auto rewrite_args = take_rewrite_args(args, name, "args");
  if (!rewrite_args) return responder.reject_with_text(rewrite_args.error());
  auto channel = take_channel_arg(args, name, "onChunk");
  if (!channel) return responder.reject_with_text(channel.error());

  // The page gets the answer cleaned, so the popup shows exactly what Enter would paste or
  // copy, and the bound counts what is sent.
  ChunkSink on_chunk = [&pages = responder.pages(), page = responder.page(), channel = *channel,
                        cleaner = TextCleaner{}, clean = std::string{}, sent = std::size_t{0}](
                           std::string_view piece) mutable -> std::expected<void, std::string> {
    clean.clear();
    cleaner.feed(piece, clean);
    if (clean.empty()) return {};
    // Refused whole, so the page never holds a cut-off answer it might paste as if complete.
    if (clean.size() > kMaxAnswerBytes - sent) {
      return std::unexpected(std::string(rewrite_messages::kAnswerTooLong));
    }
    sent += clean.size();
    return pages.send(page, encode_channel(channel, clean));
  };
  RewriteDone on_done = [responder](std::expected<void, ServerError> outcome) {
    if (outcome) {
      responder.resolve(kNull);
    } else {
      // A service's own message is shown too; it is cleaned like its answer.
      ServerError error = std::move(outcome.error());
      error.message = clean_text(error.message);
      responder.reject(server_error_json(error));
    }
  };
  start_rewrite_to(context.rewrite, rewrite_route(context), std::move(*rewrite_args),
                   std::move(on_chunk), std::move(on_done));
}

void run_copy_text(CommandContext& context, std::string_view name, const json& args,
                   const Responder& responder) {
  auto text = take_string_arg(args, name, "text");
  if (!text) return responder.reject_with_text(text.error());
  answer(responder, context.capture.copy(clean_text(*text)));
}

void run_replace_selection(CommandContext& context, std::string_view name, const json& args,
                           const Responder& responder) {
  auto text = take_string_arg(args, name, "text");
  if (!text) return responder.reject_with_text(text.error());
  auto confirmed = args.contains("confirmedMultiline")
                       ? take_bool_arg(args, name, "confirmedMultiline")
                       : std::expected<bool, std::string>(false);
  if (!confirmed) return responder.reject_with_text(confirmed.error());
  *text = clean_text(*text);
  // A terminal may run each line the moment it arrives, so more than one line goes into a
  // terminal only once the user said yes to exactly that; until then nothing happens and the
  // popup stays with its result.
  if (!*confirmed && has_line_break(*text) &&
      is_terminal_window(context.foreground, context.last_foreground_window.load())) {
    return responder.resolve(kNull);
  }
  // The page hears back before any of the paste happens, and whatever the paste's outcome.
  responder.resolve(kNull);
  context.start_detached([&capture = context.capture, &windows = context.windows,
                          &last = context.last_foreground_window, text = std::move(*text)] {
    const PasteOutcome outcome =
        capture.paste(last, text, [&windows] { (void)windows.hide_popup(); });
    // The popup had to go before the paste could start; with nothing pasted it comes back
    // holding the result, so the rewrite is not lost and Enter can try again.
    const bool window_gone = outcome == PasteOutcome::WindowGone;
    if (outcome == PasteOutcome::Skipped || window_gone) {
      (void)windows.show_popup_after_failed_paste(text, window_gone);
    }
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
  // The stored key is known once the secrets have loaded.
  if (!*key && wait_for_secrets(context, run_check_connection, name, args, responder)) return;

  ConnectionCheckRequest request{std::move(*base_url), std::move(*model), std::nullopt};
  if (*key) {
    const std::string_view trimmed = trim_white_space(**key);
    if (!trimmed.empty()) request.key = std::string(trimmed);
  } else {
    request.key = look_up_api_key(&context.secrets);
  }
  start_connection_check(context.rewrite, std::move(request), [responder](ConnectionCheck check) {
    json answer = {
        {"outcome", check.outcome}, {"models", check.models}, {"message", check.message}};
    responder.resolve(answer.dump());
  });
}

std::expected<SecretName, std::string> take_secret_name(const json& args,
                                                        std::string_view command) {
  auto name = take_string_arg(args, command, "name");
  if (!name) return std::unexpected(name.error());
  if (auto known = secret_named(*name)) return *known;
  return std::unexpected("알 수 없는 비밀 정보예요: " + *name);
}

// Until the secrets have loaded (a keyring may take its time, or ask the user to unlock it),
// a command that needs them runs later, on the UI thread, with the same arguments. A rewrite
// waiting so counts as started: it silences every earlier call at once, and one hiding of the
// popup (or a newer call) meanwhile makes it end without a word, as a superseded call does.
// True when the command was put off.
bool wait_for_secrets(CommandContext& context, CommandBody body, std::string_view name,
                      const json& args, const Responder& responder) {
  if (context.secrets.loaded()) return false;
  std::optional<std::uint64_t> own_generation;
  if (body == run_rewrite) own_generation = context.rewrite.advance_generation();
  context.secrets.when_loaded([&context, body, name, args, responder, own_generation] {
    if (own_generation && context.rewrite.generation.load() != *own_generation) {
      return responder.resolve(kNull);
    }
    body(context, name, args, responder);
  });
  return true;
}

void run_set_secret(CommandContext& context, std::string_view name, const json& args,
                    const Responder& responder) {
  auto secret = take_secret_name(args, name);
  if (!secret) return responder.reject_with_text(secret.error());
  auto value = take_string_arg(args, name, "value");
  if (!value) return responder.reject_with_text(value.error());
  // Answered once the store has: the page says 저장됨 only for a secret that is kept.
  context.secrets.set(
      *secret, std::move(*value),
      [responder](std::expected<void, std::string> outcome) { answer(responder, outcome); });
}

void run_secret_state(CommandContext& context, std::string_view name, const json& args,
                      const Responder& responder) {
  if (wait_for_secrets(context, run_secret_state, name, args, responder)) return;
  auto secret = take_secret_name(args, name);
  if (!secret) return responder.reject_with_text(secret.error());
  const bool stored = context.secrets.get(*secret).has_value();
  responder.resolve(secret_state_json(stored));
}

// Only for the page's 보기: the one way a secret goes back to a page.
void run_reveal_secret(CommandContext& context, std::string_view name, const json& args,
                       const Responder& responder) {
  if (wait_for_secrets(context, run_reveal_secret, name, args, responder)) return;
  auto secret = take_secret_name(args, name);
  if (!secret) return responder.reject_with_text(secret.error());
  const auto value = context.secrets.get(*secret);
  responder.resolve(value ? to_json_string(*value) : std::string(kNull));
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
    Command{"set_secret", run_set_secret},
    Command{"secret_state", run_secret_state},
    Command{"reveal_secret", run_reveal_secret},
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
