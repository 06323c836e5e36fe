// The service's error body: a JSON object whose `error` and `message` are strings that occur
// exactly once; other members are ignored; only white space may follow the object.
#pragma once

#include <optional>
#include <string_view>

#include "rewrite/rewrite.hpp"

namespace corvane {

// The service's own failure, or nothing when the body is not a valid error body.
std::optional<ServerError> parse_service_error(std::string_view body);

}  // namespace corvane
