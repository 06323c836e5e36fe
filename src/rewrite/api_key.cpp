#include <cstdlib>

#include "core/text.hpp"
#include "platform/secrets.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {

std::optional<std::string> look_up_api_key(const Secrets* secrets) {
  // Set, even to nothing, it wins over the stored key: a script can run without one.
  if (const char* variable = std::getenv("CORVANE_API_KEY"); variable != nullptr) {
    const std::string_view trimmed = trim_white_space(variable);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  if (secrets == nullptr) return std::nullopt;
  return secrets->get(SecretName::ApiKey);
}

}  // namespace corvane
