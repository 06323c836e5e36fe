// The Credential Manager as the secrets' system store: one generic credential per secret, kept
// for this user on this machine (CRED_PERSIST_LOCAL_MACHINE), so it never travels with a
// roaming profile the way settings.json does.
#pragma once

#include <string>

#include "platform/secrets.hpp"

namespace corvane::win {

// "com.corvane.desktop/inviteCode": the credential's target name, as the Credential Manager
// lists it.
std::wstring credential_target(SecretName name);

}  // namespace corvane::win
