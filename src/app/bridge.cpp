#include "app/bridge.hpp"

#include <utility>
#include <variant>

#include "app/bridge_message.hpp"
#include "core/settings_store.hpp"
#include "platform/secrets.hpp"

namespace corvane {
namespace {

constexpr std::string_view kSecretNotText = "초대 코드와 API 키는 문자열이어야 해요.";

void run_store_request(const StoreAccess& store_access, Secrets& secrets,
                       const StoreRequest& request, const Responder& responder) {
  // A page never reads a secret through the settings (on Linux without a Secret Service the
  // file holds them; a page sees one only through reveal_secret), and one it writes there goes
  // where set_secret puts it, never into the file beside the other settings.
  if (const auto secret = secret_named(request.key)) {
    if (request.op == StoreOp::Get) return responder.resolve(store_value_json(false, nullptr));
    if (!request.value.is_string()) return responder.reject_with_text(kSecretNotText);
    return secrets.set(*secret, request.value.get<std::string>(),
                       [responder](std::expected<void, std::string> outcome) {
                         if (!outcome) return responder.reject_with_text(outcome.error());
                         responder.resolve("null");
                       });
  }
  auto store = store_access();
  if (!store) return responder.reject_with_text(store.error());
  switch (request.op) {
    case StoreOp::Get: {
      const SettingsStore::Value found = (*store)->get(request.key);
      return responder.resolve(store_value_json(found.exists, found.value));
    }
    case StoreOp::Set: {
      auto set = (*store)->set(request.key, request.value);
      if (!set) return responder.reject_with_text(set.error());
      return responder.resolve("null");
    }
    case StoreOp::Save: {
      auto saved = (*store)->save();
      if (!saved) return responder.reject_with_text(saved.error());
      return responder.resolve("null");
    }
  }
}

}  // namespace

std::string unknown_command_text(std::string_view name) {
  std::string text = "unknown command `";
  text += name;
  text += "`: the backend has no command by that name";
  return text;
}

void Bridge::on_message(WindowLabel from, std::string_view message) {
  auto request = parse_page_message(message);
  if (!request) return;
  if (auto* bad = std::get_if<BadRequest>(&*request)) {
    Responder(pages_, from, bad->id).reject_with_text(bad->error);
  } else if (auto* store = std::get_if<StoreRequest>(&*request)) {
    run_store_request(commands_.store, commands_.secrets, *store,
                      Responder(pages_, from, store->id));
  } else {
    auto& invoke = std::get<InvokeRequest>(*request);
    const Responder responder(pages_, from, invoke.id);
    if (!handle_command(commands_, invoke.command, invoke.args, responder)) {
      responder.reject_with_text(unknown_command_text(invoke.command));
    }
  }
}

}  // namespace corvane
