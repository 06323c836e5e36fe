// The secrets the program keeps (the invite code and the direct connection's API key), reached
// through this one seam so that nothing else knows where a secret lives. Behind it: the system's
// credential store on each OS (the Secret Service on Linux, the Credential Manager on Windows),
// or, on Linux when no Secret Service answers, settings.json as it always was (owner-only).
//
// Store calls may block for long (D-Bus, a keyring that asks the user to unlock it), so only the
// keeper's own worker thread makes them. Everyone else reads the in-memory copy it loads at
// start, and hears about writes through the poster it was given (Shell::post in the program).
#pragma once

#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class SettingsStore;

enum class SecretName { InviteCode, ApiKey };

// The settings key a secret had (and has in the fallback) and the name the system store files
// it under: "inviteCode", "apiKey".
std::string_view secret_key(SecretName name);
std::optional<SecretName> secret_named(std::string_view key);

// A secret is a code or a key someone pasted; far more than that is not one. Below the
// Credential Manager's own limit (2,560 bytes), so every system keeps the same secrets.
inline constexpr std::size_t kMaxSecretBytes = 2048;

// One system credential store. Every call may block; none is made on the UI thread.
class CredentialStore {
 public:
  virtual ~CredentialStore() = default;
  // The store's name for the diagnostics log: "Secret Service", "Credential Manager".
  virtual std::string_view name() const = 0;
  // Nothing when the store holds no such secret; an error text when it could not be asked.
  virtual std::expected<std::optional<std::string>, std::string> read(SecretName name) = 0;
  virtual std::expected<void, std::string> write(SecretName name, std::string_view value) = 0;
  // Removing a secret that is not there succeeds.
  virtual std::expected<void, std::string> erase(SecretName name) = 0;
};

// The system's credential store, or why there is none (on Linux: no Secret Service running on
// the session bus; the settings file is then the fallback). Blocking; each platform defines it.
using CredentialStoreOpener =
    std::function<std::expected<std::unique_ptr<CredentialStore>, std::string>()>;
std::expected<std::unique_ptr<CredentialStore>, std::string> open_system_credential_store();

// The keeper: the in-memory copy, its load at start (moving a code an older version left in
// settings.json into the system store), and writes, all store calls on one worker thread.
class Secrets {
 public:
  struct Parts {
    // The settings file: the fallback, and where older versions kept the invite code. May be
    // null when it cannot be opened; the secrets then live in the system store alone.
    std::shared_ptr<SettingsStore> settings;
    // Empty: no system store at all (the settings file is used, as without a Secret Service).
    CredentialStoreOpener open_store;
    // Runs a task on the thread that owns the keeper (the UI thread). Empty: on the worker.
    std::function<void(std::function<void()>)> post;
    // One line for the diagnostics log (never a secret). Empty: nothing is logged.
    std::function<void(std::string_view)> log;
    // False for a reader that must leave settings.json alone (the command-line client, which
    // may run beside the program): the code there is used, not moved.
    bool move_from_settings = true;
  };

  // Starts the load on the worker and returns at once.
  static std::unique_ptr<Secrets> start(Parts parts);
  ~Secrets();
  Secrets(const Secrets&) = delete;
  Secrets& operator=(const Secrets&) = delete;

  // The owner's thread only, from here on.
  bool loaded() const;
  // Runs task once the first load has finished: now when it has, else on the owner's thread
  // when it does (tasks in the order given).
  void when_loaded(std::function<void()> task);
  // The secret as stored, trimmed; nothing before the load, when none is stored, or blank.
  std::optional<std::string> get(SecretName name) const;

  using WriteDone = std::function<void(std::expected<void, std::string> outcome)>;
  // Stores value (trimmed; blank removes the secret) after the load and any earlier write.
  // The copy changes, and done runs on the owner's thread, once the store has answered; the
  // error is a Korean sentence for the page. Without open_store (no system store is ever
  // asked) it writes the settings file at once and done runs before this returns.
  void set(SecretName name, std::string value, WriteDone done);

  // For a process without a UI thread (the command-line client): blocks until loaded.
  void wait_until_loaded();

 private:
  struct Shared;
  explicit Secrets(std::shared_ptr<Shared> shared);
  std::shared_ptr<Shared> shared_;
};

}  // namespace corvane
