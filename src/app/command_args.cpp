#include "app/command_args.hpp"

namespace corvane {
namespace {

using nlohmann::json;

std::string missing_key_reason(std::string_view command, std::string_view key) {
  std::string reason = "command ";
  reason += command;
  reason += " missing required key ";
  reason += key;
  return reason;
}

std::string mismatch_reason(std::string_view expected, const json& found) {
  std::string reason = "expected ";
  reason += expected;
  reason += ", found ";
  reason += describe_json_kind(found);
  return reason;
}

// The value under key, or the invalid-args text for a missing key.
std::expected<const json*, std::string> find_arg(const json& args, std::string_view command,
                                                 std::string_view key) {
  // nlohmann's find gives end() on a non-object too, so such args read as a missing key. A key
  // holding null counts as found, and the caller's type check then refuses it with "found null".
  const auto it = args.find(key);
  if (it == args.end()) {
    return std::unexpected(invalid_args_text(command, key, missing_key_reason(command, key)));
  }
  // Points into args instead of copying, so it is valid only while args lives and stays
  // unmodified.
  return &*it;
}

// A field of a nested object argument, or nullptr when it is absent.
const json* find_field(const json& object, std::string_view field) {
  const auto it = object.find(field);
  return it == object.end() ? nullptr : &*it;
}

}  // namespace

// Phrases bring their own article where one is needed, because mismatch_reason appends them
// straight after "found ". A parsed 3 or -3 reads "an integer", 3.0 "a number".
std::string_view describe_json_kind(const json& value) {
  switch (value.type()) {
    case json::value_t::null: return "null";
    case json::value_t::boolean: return "a boolean";
    case json::value_t::number_integer:
    case json::value_t::number_unsigned: return "an integer";
    case json::value_t::number_float: return "a number";
    case json::value_t::string: return "a string";
    case json::value_t::array: return "an array";
    case json::value_t::object: return "an object";
    case json::value_t::binary: return "binary data";
    case json::value_t::discarded: break;
  }
  return "nothing";
}

// For copy_text called with {"text": 5} the result is "invalid args `text` for command
// `copy_text`: expected a string, found an integer".
std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason) {
  std::string text = "invalid args `";
  text += key;
  text += "` for command `";
  text += command;
  text += "`: ";
  text += reason;
  return text;
}

std::expected<std::string, std::string> take_string_arg(const json& args, std::string_view command,
                                                        std::string_view key) {
  auto value = find_arg(args, command, key);
  // The error already holds the full invalid-args text, so it is passed on as it is; wrapping it
  // again would repeat the prefix.
  if (!value) return std::unexpected(std::move(value.error()));
  if (!(*value)->is_string()) {
    return std::unexpected(invalid_args_text(command, key, mismatch_reason("a string", **value)));
  }
  return (*value)->get<std::string>();
}

std::expected<std::optional<std::string>, std::string> take_optional_string_arg(
    const json& args, std::string_view command, std::string_view key) {
  const auto it = args.find(key);
  if (it == args.end() || it->is_null()) return std::optional<std::string>();
  if (!it->is_string()) {
    return std::unexpected(
        invalid_args_text(command, key, mismatch_reason("a string or null", *it)));
  }
  return std::optional<std::string>(it->get<std::string>());
}

std::expected<bool, std::string> take_bool_arg(const json& args, std::string_view command,
                                               std::string_view key) {
  auto value = find_arg(args, command, key);
  if (!value) return std::unexpected(std::move(value.error()));
  if (!(*value)->is_boolean()) {
    return std::unexpected(invalid_args_text(command, key, mismatch_reason("a boolean", **value)));
  }
  return (*value)->get<bool>();
}

std::expected<ChannelId, std::string> take_channel_arg(const json& args, std::string_view command,
                                                       std::string_view key) {
  auto value = find_arg(args, command, key);
  if (!value) return std::unexpected(std::move(value.error()));
  const json& channel = **value;
  if (channel.is_object()) {
    const auto id = channel.find("channel");
    // nlohmann's parser stores non-negative integers as unsigned, so -1 and 7.0 both fall through
    // to the error. That text describes the outer argument: {"channel": -1} ends in "found an
    // object".
    if (id != channel.end() && id->is_number_unsigned()) return id->get<ChannelId>();
  }
  return std::unexpected(invalid_args_text(
      command, key, mismatch_reason(R"(a channel {"channel": <non-negative integer>})", channel)));
}

std::expected<RewriteArgs, std::string> take_rewrite_args(const json& args,
                                                          std::string_view command,
                                                          std::string_view key) {
  auto value = find_arg(args, command, key);
  if (!value) return std::unexpected(std::move(value.error()));
  const json& object = **value;
  if (!object.is_object()) {
    return std::unexpected(
        invalid_args_text(command, key, mismatch_reason("a RewriteArgs object", object)));
  }
  RewriteArgs decoded;
  // Fields in declaration order, the first fault reported, like any other argument.
  struct StringField {
    std::string_view name;
    std::string* target;
  };
  // text is checked before preset, so {"preset": 5} reports the missing text and not the wrong
  // type. Fields never looked up here are ignored.
  for (const StringField field :
       {StringField{"text", &decoded.text}, StringField{"preset", &decoded.preset}}) {
    const json* found = find_field(object, field.name);
    if (found == nullptr) {
      return std::unexpected(
          invalid_args_text(command, key, "missing field `" + std::string(field.name) + "`"));
    }
    const json& item = *found;
    if (!item.is_string()) {
      return std::unexpected(invalid_args_text(
          command, key,
          "field `" + std::string(field.name) + "`: " + mismatch_reason("a string", item)));
    }
    *field.target = item.get<std::string>();
  }
  // Absent and null both leave note as RewriteArgs initialises it; another type is a fault.
  if (const json* note = find_field(object, "note"); note != nullptr && !note->is_null()) {
    if (!note->is_string()) {
      return std::unexpected(invalid_args_text(
          command, key, "field `note`: " + mismatch_reason("a string or null", *note)));
    }
    decoded.note = note->get<std::string>();
  }
  // Handled outside the loop because its targets are strings, and last, so a bad note is reported
  // first.
  const json* regenerate = find_field(object, "regenerate");
  if (regenerate == nullptr) {
    return std::unexpected(invalid_args_text(command, key, "missing field `regenerate`"));
  }
  if (!regenerate->is_boolean()) {
    return std::unexpected(invalid_args_text(
        command, key, "field `regenerate`: " + mismatch_reason("a boolean", *regenerate)));
  }
  decoded.regenerate = regenerate->get<bool>();
  return decoded;
}

}  // namespace corvane
