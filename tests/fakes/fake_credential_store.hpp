// A credential store in memory for the keeper's logic: it can refuse, and it can hold every call
// until released, like a keyring waiting for the user to unlock it. Shared by the tests: the
// keeper's worker calls it while the test looks.
#pragma once

#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/secrets.hpp"

namespace corvane::testing {

struct FakeCredentials {
  std::mutex mutex;
  std::condition_variable released_changed;
  std::map<std::string, std::string> values;  // by secret_key
  std::vector<std::string> calls;             // "read inviteCode", "write apiKey", "erase …"
  bool refuse_reads = false;
  bool refuse_writes = false;
  bool held = false;  // calls wait until released

  void release() {
    {
      std::lock_guard lock(mutex);
      held = false;
    }
    released_changed.notify_all();
  }
  std::optional<std::string> value(SecretName name) {
    std::lock_guard lock(mutex);
    auto found = values.find(std::string(secret_key(name)));
    if (found == values.end()) return std::nullopt;
    return found->second;
  }
  std::vector<std::string> recorded() {
    std::lock_guard lock(mutex);
    return calls;
  }
};

class FakeCredentialStore final : public CredentialStore {
 public:
  explicit FakeCredentialStore(std::shared_ptr<FakeCredentials> shared)
      : shared_(std::move(shared)) {}

  std::string_view name() const override { return "fake store"; }

  std::expected<std::optional<std::string>, std::string> read(SecretName name) override {
    auto lock = enter("read", name);
    if (shared_->refuse_reads) return std::unexpected(std::string("the store is locked"));
    auto found = shared_->values.find(std::string(secret_key(name)));
    if (found == shared_->values.end()) return std::optional<std::string>();
    return std::optional<std::string>(found->second);
  }
  std::expected<void, std::string> write(SecretName name, std::string_view value) override {
    auto lock = enter("write", name);
    if (shared_->refuse_writes) return std::unexpected(std::string("the store refused"));
    shared_->values[std::string(secret_key(name))] = std::string(value);
    return {};
  }
  std::expected<void, std::string> erase(SecretName name) override {
    auto lock = enter("erase", name);
    if (shared_->refuse_writes) return std::unexpected(std::string("the store refused"));
    shared_->values.erase(std::string(secret_key(name)));
    return {};
  }

 private:
  std::unique_lock<std::mutex> enter(const char* call, SecretName name) {
    std::unique_lock lock(shared_->mutex);
    shared_->released_changed.wait(lock, [this] { return !shared_->held; });
    shared_->calls.push_back(std::string(call) + " " + std::string(secret_key(name)));
    return lock;
  }

  std::shared_ptr<FakeCredentials> shared_;
};

// An opener for Secrets::Parts / ApplicationServices over the shared fake; nothing opens when
// credentials is null (no Secret Service on the bus).
inline CredentialStoreOpener fake_opener(std::shared_ptr<FakeCredentials> credentials) {
  return [credentials]() -> std::expected<std::unique_ptr<CredentialStore>, std::string> {
    if (!credentials) return std::unexpected(std::string("no Secret Service on the session bus"));
    return std::make_unique<FakeCredentialStore>(credentials);
  };
}

}  // namespace corvane::testing
