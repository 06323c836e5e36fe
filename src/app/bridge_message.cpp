#include "app/bridge_message.hpp"

#include <utility>

#include "core/text.hpp"

namespace corvane {
namespace {

using nlohmann::json;

// The parser stores non-negative integers as unsigned, so 7 passes, while -1, 7.0 and "7" give no
// id.
std::optional<CallId> read_id(const json& message) {
  const auto it = message.find("id");
  if (it == message.end() || !it->is_number_unsigned()) return std::nullopt;
  return it->get<CallId>();
}

PageRequest parse_invoke(CallId id, json& message) {
  const auto cmd = message.find("cmd");
  if (cmd == message.end() || !cmd->is_string()) {
    return BadRequest{id, "malformed call: `cmd` must be a string"};
  }
  InvokeRequest request{id, cmd->get<std::string>(), json::object()};
  const auto args = message.find("args");
  // Missing and null `args` both leave the empty object set above, so a parsed call carries an
  // object in either case.
  if (args != message.end() && !args->is_null()) {
    if (!args->is_object()) {
      return BadRequest{id, "malformed call: `args` must be a JSON object"};
    }
    request.args = std::move(*args);
  }
  return request;
}

PageRequest parse_store(CallId id, json& message) {
  const auto op = message.find("op");
  if (op == message.end() || !op->is_string()) {
    return BadRequest{id, "malformed store request: `op` must be a string"};
  }
  const auto& name = op->get_ref<const std::string&>();
  StoreRequest request{id, StoreOp::Save, {}, {}};
  // Save takes no key, so it returns before the key check below.
  if (name == "save") return request;
  if (name == "get") {
    request.op = StoreOp::Get;
  } else if (name == "set") {
    request.op = StoreOp::Set;
  } else {
    return BadRequest{id, "malformed store request: unknown op `" + name + "`"};
  }
  const auto key = message.find("key");
  if (key == message.end() || !key->is_string()) {
    return BadRequest{id, "malformed store request: `key` must be a string"};
  }
  request.key = key->get<std::string>();
  if (request.op == StoreOp::Set) {
    const auto value = message.find("value");
    // Only absence is refused: an explicit null is a value and can be set.
    if (value == message.end()) {
      return BadRequest{id, "malformed store request: `set` needs a `value`"};
    }
    request.value = std::move(*value);
  }
  return request;
}

}  // namespace

std::optional<PageRequest> parse_page_message(std::string_view text) {
  json message = json::parse(text, nullptr, /*allow_exceptions=*/false);
  if (!message.is_object()) return std::nullopt;  // also the parser's "discarded" result
  const auto kind = message.find("kind");
  if (kind == message.end() || !kind->is_string()) return std::nullopt;
  const auto id = read_id(message);
  if (!id) return std::nullopt;
  const auto& kind_name = kind->get_ref<const std::string&>();
  if (kind_name == "invoke") return parse_invoke(*id, message);
  if (kind_name == "store") return parse_store(*id, message);
  return std::nullopt;
}

std::string to_json_text(const json& value) {
  // With the library's default handler, dump throws on invalid UTF-8; replace writes U+FFFD
  // instead. The indent of -1 keeps the text on one line.
  return value.dump(-1, ' ', false, json::error_handler_t::replace);
}

namespace {

void append_json_string(std::string& out, std::string_view text) {
  if (!is_valid_utf8(text)) {
    // Rare (the decoder and the store hand over valid text); the library's replacement of
    // broken bytes is the reference behaviour.
    out += to_json_text(json(std::string(text)));
    return;
  }
  // Written straight into the message: a channel piece is on the hot path of every answer.
  static constexpr char kHex[] = "0123456789abcdef";
  out += '"';
  // Start of the run not yet copied. Runs are appended whole when an escape interrupts them: for
  // a"b the quote at index 1 flushes a, sets this to 2 and writes \", and the append after the
  // loop adds b.
  std::size_t plain_from = 0;
  for (std::size_t i = 0; i < text.size(); ++i) {
    // Unsigned, so that UTF-8 bytes from 0x80 up compare above 0x20 and stay in the run, even
    // where char is signed.
    const auto c = static_cast<unsigned char>(text[i]);
    if (c >= 0x20 && c != '"' && c != '\\') continue;
    out.append(text, plain_from, i - plain_from);
    plain_from = i + 1;
    switch (c) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\b': out += "\\b"; break;
      case '\f': out += "\\f"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        out += "\\u00";
        out += kHex[c >> 4];
        out += kHex[c & 0xF];
    }
  }
  // When the last character was escaped, plain_from equals the size, which is a valid position and
  // appends nothing.
  out.append(text, plain_from, std::string_view::npos);
  out += '"';
}

}  // namespace

std::string to_json_string(std::string_view text) {
  std::string out;
  out.reserve(text.size() + 2);
  append_json_string(out, text);
  return out;
}

namespace {

// resolve and reject differ only in their kind and the name of the member that carries the JSON.
std::string encode_settled(std::string_view kind, std::string_view member, CallId id,
                           std::string_view json) {
  // The json argument must already be valid JSON, since it goes in without quotes or escaping:
  // resolving id 7 with null gives {"kind":"resolve","id":7,"value":null}.
  std::string out;
  out.reserve(40 + json.size());
  out += R"({"kind":")";
  out += kind;
  out += R"(","id":)";
  out += std::to_string(id);
  out += R"(,")";
  out += member;
  out += R"(":)";
  out += json;
  out += '}';
  return out;
}

}  // namespace

std::string encode_resolve(CallId id, std::string_view value_json) {
  return encode_settled("resolve", "value", id, value_json);
}

std::string encode_reject(CallId id, std::string_view error_json) {
  return encode_settled("reject", "error", id, error_json);
}

std::string encode_channel(ChannelId channel, std::string_view piece) {
  std::string out;
  // Room for the frame and an unescaped piece; escapes can still make the string grow.
  out.reserve(48 + piece.size());
  out += R"({"kind":"channel","channel":)";
  out += std::to_string(channel);
  out += R"(,"message":)";
  append_json_string(out, piece);
  out += '}';
  return out;
}

std::string encode_event(std::string_view event, std::string_view payload_json) {
  std::string out;
  out += R"({"kind":"event","event":)";
  // The event name is escaped as text, but the payload must arrive as finished JSON.
  append_json_string(out, event);
  out += R"(,"payload":)";
  out += payload_json;
  out += '}';
  return out;
}

std::string popup_open_message(PopupReason reason, std::string_view text, bool terminal) {
  std::string payload = R"({"text":)";
  payload += to_json_string(text);
  payload += R"(,"reason":)";
  payload += to_json_string(popup_reason_name(reason));
  payload += terminal ? R"(,"terminal":true})" : R"(,"terminal":false})";
  return encode_event("popup:open", payload);
}

std::string paste_failed_message(std::string_view text, bool window_gone) {
  std::string payload = R"({"text":)";
  payload += to_json_string(text);
  if (window_gone) payload += R"(,"reason":"windowGone")";
  payload += '}';
  return encode_event("popup:pasteFailed", payload);
}

std::string store_value_json(bool exists, const nlohmann::json& value) {
  std::string answer = exists ? R"({"exists":true,"value":)" : R"({"exists":false,"value":)";
  answer += to_json_text(value);
  answer += '}';
  return answer;
}

std::string secret_state_json(bool stored) {
  return stored ? R"({"stored":true})" : R"({"stored":false})";
}

std::string coded_error_json(std::string_view code, std::string_view message) {
  // Member order matters to nobody's parser but is part of the contract: code, then message.
  std::string text = R"({"code":)";
  text += to_json_string(code);
  text += R"(,"message":)";
  text += to_json_string(message);
  text += '}';
  return text;
}

}  // namespace corvane
