// Decoding a command's arguments from the page's arguments object, with the invalid-args text
// the pages know: "invalid args `key` for command `name`: <reason>".
#pragma once

#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "app/bridge_message.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {

// A JSON value's kind as the texts name it: "null", "a boolean", "a number", "a string", …
std::string_view describe_json_kind(const nlohmann::json& value);

std::string invalid_args_text(std::string_view command, std::string_view key,
                              std::string_view reason);

// Each takes args[key]; a missing key or a value of another type gives the invalid-args text.
std::expected<std::string, std::string> take_string_arg(const nlohmann::json& args,
                                                        std::string_view command,
                                                        std::string_view key);
// A string, or nothing for null or a missing key.
std::expected<std::optional<std::string>, std::string> take_optional_string_arg(
    const nlohmann::json& args, std::string_view command, std::string_view key);
std::expected<bool, std::string> take_bool_arg(const nlohmann::json& args, std::string_view command,
                                               std::string_view key);
// A channel the page created for this call, passed as {"channel": <id>}.
std::expected<ChannelId, std::string> take_channel_arg(const nlohmann::json& args,
                                                       std::string_view command,
                                                       std::string_view key);
// RewriteArgs: text, preset, regenerate required; note a string, null or missing.
std::expected<RewriteArgs, std::string> take_rewrite_args(const nlohmann::json& args,
                                                          std::string_view command,
                                                          std::string_view key);

}  // namespace corvane
