#include <cstdlib>

#include "core/settings_store.hpp"
#include "core/text.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {

std::optional<std::string> look_up_api_key(const SettingsStore* store) {
  // Set, even to nothing, it wins over the stored key: a script can run without one.
  if (const char* variable = std::getenv("CORVANE_API_KEY"); variable != nullptr) {
    const std::string_view trimmed = trim_white_space(variable);
    if (trimmed.empty()) return std::nullopt;
    return std::string(trimmed);
  }
  if (store == nullptr) return std::nullopt;
  const SettingsStore::Value stored = store->get("apiKey");
  if (!stored.exists || !stored.value.is_string()) return std::nullopt;
  const std::string_view trimmed = trim_white_space(stored.value.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace corvane
