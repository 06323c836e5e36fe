// The direct connection's failures as the popup shows them, the server's own words added in
// parentheses when it sent any.
#pragma once

#include <string>
#include <string_view>

#include "rewrite/chat_event.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {

// A status outside 200-299 with its whole body: 401/403 invalid_key, 404 or an error naming the
// model model_not_found, 429 rate_limited, any other server with the status text.
ServerError direct_refusal(int status, std::string_view body, std::string_view model);

// An error the server sent inside a successful answer's stream.
ServerError direct_error_in_answer(const ServerSaid& said, std::string_view model);

// The server's message fit to show: one line, no control characters, at most a sentence or two.
std::string shown_server_message(std::string_view message);

}  // namespace corvane
