/*
 * Turns one message from a page into one of four outcomes: silence, a rejection, a store answer or
 * a command call. Parsing comes first, and its result decides the path; every Responder is built
 * from the sending window and the request's own id, so an answer goes back to the call that asked.
 */
#include "app/bridge.hpp"

#include <utility>
#include <variant>

#include "app/bridge_message.hpp"
#include "core/settings_store.hpp"

namespace corvane {
namespace {

void run_store_request(const StoreAccess& store_access, const StoreRequest& request,
                       const Responder& responder) {
  auto store = store_access();
  // The store may have failed to open. Each request then gets that error as its rejection,
  // whatever its op.
  if (!store) return responder.reject_with_text(store.error());
  switch (request.op) {
    case StoreOp::Get: {
      // A missing key is no error: the page gets a resolved answer with `exists` false.
      const SettingsStore::Value found = (*store)->get(request.key);
      std::string answer =
          found.exists ? R"({"exists":true,"value":)" : R"({"exists":false,"value":)";
      answer += to_json_text(found.value);
      answer += '}';
      return responder.resolve(answer);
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
    run_store_request(commands_.store, *store, Responder(pages_, from, store->id));
  } else {
    auto& invoke = std::get<InvokeRequest>(*request);
    const Responder responder(pages_, from, invoke.id);
    // False is taken to mean that no command has this name, so the rejection here is the call's
    // answer.
    if (!handle_command(commands_, invoke.command, invoke.args, responder)) {
      responder.reject_with_text(unknown_command_text(invoke.command));
    }
  }
}

}  // namespace corvane
