#include "rewrite/endpoint.hpp"

#include <cstdlib>

#include "rewrite/utf8.hpp"

namespace corvane {

std::string endpoint_for(std::optional<std::string_view> server_url_variable) {
  std::string url;
  if (server_url_variable && valid_utf8_prefix(*server_url_variable) == server_url_variable->size()) {
    url = *server_url_variable;
  } else {
    url = kDefaultServiceBaseUrl;
  }
  url += kRewritePath;
  return url;
}

std::string resolve_endpoint() {
  // getenv needs a NUL-terminated name; the constant is a literal, so data() is one.
  const char* value = std::getenv(kServerUrlVariable.data());
  if (value == nullptr) return endpoint_for(std::nullopt);
  return endpoint_for(std::string_view(value));
}

}  // namespace corvane
