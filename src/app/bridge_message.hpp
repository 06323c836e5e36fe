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

#include "core/popup_reason.hpp"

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

// The shapes inside them, each built here and nowhere else so the page's side of the contract
// (ui/bridge.js and the screens) is read against one file.
// The `popup:open` event as it goes to the pages: payload members text, reason, then terminal
// (true when the text came from a terminal, where a paste of more than one line asks first).
std::string popup_open_message(PopupReason reason, std::string_view text, bool terminal = false);
// The `popup:pasteFailed` event: payload {"text": the result that could not be pasted}, and
// "reason":"windowGone" when there was no window to paste into.
std::string paste_failed_message(std::string_view text, bool window_gone = false);
// A settings read's answer: {"exists", "value"}; value is null when nothing is stored.
std::string store_value_json(bool exists, const nlohmann::json& value);
// A secret's state without the secret: {"stored"}.
std::string secret_state_json(bool stored);
// An error the page tells apart by its code: {"code", "message"}.
std::string coded_error_json(std::string_view code, std::string_view message);

// A JSON text of any value; invalid UTF-8 becomes U+FFFD rather than failing.
std::string to_json_text(const nlohmann::json& value);
std::string to_json_string(std::string_view text);

}  // namespace corvane
