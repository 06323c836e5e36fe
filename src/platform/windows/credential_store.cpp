#include "platform/windows/credential_store.hpp"

#include <windows.h>
#include <wincred.h>

#include <memory>
#include <vector>

#include "core/app_identity.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win_error.hpp"

namespace corvane::win {

std::wstring credential_target(SecretName name) {
  return to_wide(std::string(kAppIdentifier) + "/" + std::string(secret_key(name)));
}

namespace {

struct CredentialFree {
  void operator()(CREDENTIALW* credential) const { CredFree(credential); }
};

class CredentialManagerStore final : public CredentialStore {
 public:
  std::string_view name() const override { return "Credential Manager"; }

  std::expected<std::optional<std::string>, std::string> read(SecretName name) override {
    const std::wstring target = credential_target(name);
    CREDENTIALW* raw = nullptr;
    if (!CredReadW(target.c_str(), CRED_TYPE_GENERIC, 0, &raw)) {
      if (GetLastError() == ERROR_NOT_FOUND) return std::optional<std::string>();
      return std::unexpected(last_error("CredReadW"));
    }
    std::unique_ptr<CREDENTIALW, CredentialFree> credential(raw);
    // The blob holds the secret's UTF-8 bytes, as write() put them there.
    const auto* bytes = reinterpret_cast<const char*>(credential->CredentialBlob);
    std::string value(bytes, bytes + credential->CredentialBlobSize);
    SecureZeroMemory(credential->CredentialBlob, credential->CredentialBlobSize);
    return std::optional<std::string>(std::move(value));
  }

  std::expected<void, std::string> write(SecretName name, std::string_view value) override {
    if (value.size() > CRED_MAX_CREDENTIAL_BLOB_SIZE) {
      return std::unexpected(std::string("the secret is longer than the Credential Manager keeps"));
    }
    std::wstring target = credential_target(name);
    std::wstring user = to_wide(kAppIdentifier);
    std::vector<BYTE> blob(value.begin(), value.end());
    CREDENTIALW credential{};
    credential.Type = CRED_TYPE_GENERIC;
    credential.TargetName = target.data();
    credential.UserName = user.data();
    credential.CredentialBlobSize = static_cast<DWORD>(blob.size());
    credential.CredentialBlob = blob.data();
    // This user on this machine only: a roaming profile does not copy it elsewhere.
    credential.Persist = CRED_PERSIST_LOCAL_MACHINE;
    const BOOL written = CredWriteW(&credential, 0);
    const std::string failure = written ? std::string() : last_error("CredWriteW");
    SecureZeroMemory(blob.data(), blob.size());
    if (!written) return std::unexpected(failure);
    return {};
  }

  std::expected<void, std::string> erase(SecretName name) override {
    const std::wstring target = credential_target(name);
    if (!CredDeleteW(target.c_str(), CRED_TYPE_GENERIC, 0) && GetLastError() != ERROR_NOT_FOUND) {
      return std::unexpected(last_error("CredDeleteW"));
    }
    return {};
  }
};

}  // namespace
}  // namespace corvane::win

namespace corvane {

std::expected<std::unique_ptr<CredentialStore>, std::string> open_system_credential_store() {
  return std::make_unique<win::CredentialManagerStore>();
}

}  // namespace corvane
