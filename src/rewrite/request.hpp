// The one request of an exchange: its headers and its compact JSON body.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/http_transport.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {

// {"note":…,"preset":…,"regenerate":…,"text":…}: always these four, in this order, no white
// space, standard JSON escaping, everything else raw UTF-8.
std::string rewrite_request_body(const RewriteArgs& args);

// A header value may not carry a control byte other than TAB: a line feed in the invite code
// would otherwise start a header of its own. Bytes from 0x80 up are allowed.
bool is_valid_header_value(std::string_view value);

// The POST for endpoint, or nothing when the invite code cannot be sent as a header value.
std::optional<HttpRequest> build_rewrite_request(std::string endpoint, std::string_view invite_code,
                                                 const RewriteArgs& args);

}  // namespace corvane
