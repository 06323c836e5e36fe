#include "rewrite/endpoint.hpp"

#include <cstdlib>

#include "core/text.hpp"

namespace corvane {

std::string endpoint_for(std::optional<std::string_view> server_url_variable) {
  std::string url;
  if (server_url_variable && is_valid_utf8(*server_url_variable)) {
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
