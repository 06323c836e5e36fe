// The wire format between the pages and the backend. Parsing is pure so it can be fuzzed:
// a message that is not JSON, has an unknown kind, or lacks a usable id is dropped (nullopt);
// one with a usable id but other faults is answered with a rejection (BadRequest).
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

#include <nlohmann/json.hpp>

namespace corvane {

using CallId = std::uint64_t;
using ChannelId = std::uint64_t;

struct InvokeRequest {
  CallId id = 0;
  std::string command;
  nlohmann::json args;  // always an object
};

enum class StoreOp { Get, Set, Save };
struct StoreRequest {
  CallId id = 0;
  StoreOp op = StoreOp::Get;
  std::string key;       // empty for save
  nlohmann::json value;  // set only
};

struct BadRequest {
  CallId id = 0;
  std::string error;
};

using PageRequest = std::variant<InvokeRequest, StoreRequest, BadRequest>;

std::optional<PageRequest> parse_page_message(std::string_view text);

// Backend → page messages, as JSON texts. value_json / error_json must be JSON texts already.
std::string encode_resolve(CallId id, std::string_view value_json);
std::string encode_reject(CallId id, std::string_view error_json);
std::string encode_channel(ChannelId channel, std::string_view piece);
std::string encode_event(std::string_view event, std::string_view payload_json);

// A JSON text of any value; invalid UTF-8 becomes U+FFFD rather than failing.
std::string to_json_text(const nlohmann::json& value);
std::string to_json_string(std::string_view text);

}  // namespace corvane
