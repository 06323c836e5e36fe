/*
 * Reads the invite code from the settings, reporting a missing store, a non-string value or blank
 * text alike as no code.
 */
#include "core/settings_store.hpp"
#include "core/text.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {

std::optional<std::string> look_up_invite_code(const SettingsStore* store) {
  if (store == nullptr) return std::nullopt;
  const SettingsStore::Value stored = store->get("inviteCode");
  if (!stored.exists || !stored.value.is_string()) return std::nullopt;
  const std::string_view trimmed = trim_white_space(stored.value.get_ref<const std::string&>());
  if (trimmed.empty()) return std::nullopt;
  // Copied, since trimmed points into stored, a local.
  return std::string(trimmed);
}

}  // namespace corvane
