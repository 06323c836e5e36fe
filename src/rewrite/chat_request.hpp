// The direct connection's request: POST {baseUrl}/chat/completions, streamed.
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_transport.hpp"
#include "rewrite/connection.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {

inline constexpr std::string_view kChatCompletionsPath = "/chat/completions";
inline constexpr std::string_view kModelsPath = "/models";

// {"model", "stream": true, "messages": [system, user], "temperature"}, members in this order.
// The user message is the text unchanged; a regeneration asks for another wording in the
// system prompt and samples more freely.
std::string chat_request_body(std::string_view model, const RewriteArgs& args);

// The request, or why none may be sent: no address or model (no_code), a key over plain http
// to another machine (insecure), a key that cannot be a header value (network).
std::expected<HttpRequest, ServerError> build_chat_request(const Connection& connection,
                                                           const std::optional<std::string>& key,
                                                           const RewriteArgs& args);

// The headers every request to a model server carries: the media types, and the key when set.
// False when the key cannot be a header value.
bool add_model_server_headers(HttpRequest& request, const std::optional<std::string>& key,
                              std::string_view accept);

}  // namespace corvane
