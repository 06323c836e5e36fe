/*
 * Reads the stored connection and the administrator's policy, and combines them into the
 * connection to use. A default Connection stands for the service, so each fallback here simply
 * returns an empty one.
 */
#include "rewrite/connection.hpp"

#include <nlohmann/json.hpp>

#include "core/settings_store.hpp"
#include "core/text.hpp"

namespace corvane {
namespace {

// A missing member and one of another type both give an empty string; without the type test
// get_ref would throw on a number or null.
std::string string_member(const nlohmann::json& object, std::string_view name) {
  const auto found = object.find(name);
  if (found == object.end() || !found->is_string()) return {};
  return std::string(trim_white_space(found->get_ref<const std::string&>()));
}

}  // namespace

Connection read_connection(const SettingsStore* store) {
  if (store == nullptr) return {};
  const SettingsStore::Value stored = store->get("connection");
  if (!stored.exists || !stored.value.is_object()) return {};
  const nlohmann::json& object = stored.value;
  if (string_member(object, "kind") != "openai") return {};
  Connection connection;
  connection.kind = ConnectionKind::OpenAi;
  connection.base_url = string_member(object, "baseUrl");
  // The servers' own documentation gives the address with and without one.
  while (connection.base_url.ends_with('/')) connection.base_url.pop_back();
  connection.model = string_member(object, "model");
  return connection;
}

ConnectionPolicy parse_policy_file(std::string_view bytes) {
  const nlohmann::json policy = nlohmann::json::parse(bytes, nullptr, /*allow_exceptions=*/false);
  // With exceptions off, a failed parse gives a discarded value, which is not an object, so broken
  // JSON and a top-level array both end here.
  if (!policy.is_object()) return ConnectionPolicy{.allow_direct = false};
  const auto allow = policy.find("allowDirectConnection");
  // Only a literal false forbids. A missing member, 0 or "false" leaves direct connections
  // allowed.
  const bool forbidden = allow != policy.end() && allow->is_boolean() && !allow->get<bool>();
  return ConnectionPolicy{.allow_direct = !forbidden};
}

Connection effective_connection(Connection stored, ConnectionPolicy policy) {
  // The whole connection is replaced, so no address or model of the direct one stays behind.
  if (stored.kind == ConnectionKind::OpenAi && !policy.allow_direct) return {};
  return stored;
}

bool direct_connection_complete(const Connection& connection) {
  return !connection.base_url.empty() && !connection.model.empty();
}

std::string_view connection_kind_name(ConnectionKind kind) {
  return kind == ConnectionKind::OpenAi ? "openai" : "service";
}

}  // namespace corvane
