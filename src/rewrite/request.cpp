#include "rewrite/request.hpp"

#include <nlohmann/json.hpp>

namespace corvane {

std::string rewrite_request_body(const RewriteArgs& args) {
  nlohmann::ordered_json body;
  body["note"] = args.note ? nlohmann::ordered_json(*args.note) : nlohmann::ordered_json(nullptr);
  body["preset"] = args.preset;
  body["regenerate"] = args.regenerate;
  body["text"] = args.text;
  // Text from the page is always valid UTF-8; text piped into the command-line client may not
  // be, and a stray byte there should not end the call with an exception.
  return body.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

bool is_valid_header_value(std::string_view value) {
  for (const char c : value) {
    const auto byte = static_cast<unsigned char>(c);
    if ((byte < 0x20 && byte != '\t') || byte == 0x7F) return false;
  }
  return true;
}

std::optional<HttpRequest> build_rewrite_request(std::string endpoint, std::string_view invite_code,
                                                 const RewriteArgs& args) {
  std::string authorization = "Bearer ";
  authorization += invite_code;
  if (!is_valid_header_value(authorization)) return std::nullopt;
  HttpRequest request;
  request.url = std::move(endpoint);
  request.headers.emplace_back("authorization", std::move(authorization));
  request.headers.emplace_back("content-type", "application/json");
  request.body = rewrite_request_body(args);
  return request;
}

}  // namespace corvane
