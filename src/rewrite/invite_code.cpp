/*
 * Reads the invite code from the secrets; a null pointer counts as none.
 */
#include "platform/secrets.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {

std::optional<std::string> look_up_invite_code(const Secrets* secrets) {
  if (secrets == nullptr) return std::nullopt;
  return secrets->get(SecretName::InviteCode);
}

}  // namespace corvane
