/*
 * Builds the request for a streamed chat completion. build_chat_request refuses in a fixed order
 * (incomplete connection, key in the clear, unusable key) and writes the body only once nothing
 * can fail any more. The header step is shared with the model list check, which sends a GET.
 */
#include "rewrite/chat_request.hpp"

#include <nlohmann/json.hpp>

#include "rewrite/clear_text.hpp"
#include "rewrite/messages.hpp"
#include "rewrite/request.hpp"
#include "rewrite/tones.hpp"

namespace corvane {
namespace {

// Low enough that the same call gives much the same wording twice; a regeneration asks for a
// different one, so it samples more freely.
constexpr double kTemperature = 0.3;
constexpr double kRegenerateTemperature = 0.9;

ServerError error(std::string_view code, std::string_view message) {
  return ServerError{std::string(code), std::string(message)};
}

}  // namespace

std::string chat_request_body(std::string_view model, const RewriteArgs& args) {
  // ordered_json keeps members in the order they are assigned; the plain json type would sort them
  // by name.
  nlohmann::ordered_json body;
  body["model"] = model;
  body["stream"] = true;
  // A braced list of pairs that start with a string becomes an object, so each message does;
  // array() keeps the list around them an array.
  body["messages"] = nlohmann::ordered_json::array(
      {{{"role", "system"},
        {"content", tone_system_prompt(args.preset, args.note, args.regenerate)}},
       {{"role", "user"}, {"content", args.text}}});
  body["temperature"] = args.regenerate ? kRegenerateTemperature : kTemperature;
  // Text piped into the command-line client may not be UTF-8; a stray byte is no reason to fail.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool add_model_server_headers(HttpRequest& request, const std::optional<std::string>& key,
                              std::string_view accept) {
  if (key) {
    std::string authorization = "Bearer ";
    authorization += *key;
    // Checked before anything is added, so a false return leaves the request's headers as they
    // were.
    if (!is_valid_header_value(authorization)) return false;
    request.headers.emplace_back("authorization", std::move(authorization));
  }
  if (request.method == "POST") request.headers.emplace_back("content-type", "application/json");
  request.headers.emplace_back("accept", std::string(accept));
  return true;
}

std::expected<HttpRequest, ServerError> build_chat_request(const Connection& connection,
                                                           const std::optional<std::string>& key,
                                                           const RewriteArgs& args) {
  if (!direct_connection_complete(connection)) {
    return std::unexpected(error(rewrite_codes::kNoCode, rewrite_messages::kNoDirectAddress));
  }
  HttpRequest request;
  // The method stays at HttpRequest's default; add_model_server_headers reads it to decide on the
  // content type.
  request.url = connection.base_url;
  request.url += kChatCompletionsPath;
  if (key && sends_in_clear_off_machine(request.url)) {
    return std::unexpected(error(rewrite_codes::kInsecure, rewrite_messages::kInsecureKey));
  }
  if (!add_model_server_headers(request, key, "text/event-stream")) {
    return std::unexpected(error(rewrite_codes::kNetwork, rewrite_messages::kCannotConnect));
  }
  request.body = chat_request_body(connection.model, args);
  return request;
}

}  // namespace corvane
