// The Secret Service (GNOME Keyring, KeePassXC, KWallet…) through libsecret. Each secret is one
// item of the default collection, found by the schema (the application's identifier) and its
// name attribute, so a keyring browser shows it as the program's own.
#include <libsecret/secret.h>

#include <memory>
#include <string>

#include "core/app_identity.hpp"
#include "platform/secrets.hpp"

namespace corvane {
namespace {

constexpr const char* kSecretsBusName = "org.freedesktop.secrets";
// A bus daemon answers NameHasOwner at once; this only keeps a wedged bus from holding the
// worker for D-Bus's default 25 s.
constexpr int kBusCallTimeoutMs = 5000;

const SecretSchema* schema() {
  static const SecretSchema kSchema = {
      kAppIdentifier.data(),
      SECRET_SCHEMA_NONE,
      {{"name", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, SECRET_SCHEMA_ATTRIBUTE_STRING}},
      0,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr,
      nullptr};
  return &kSchema;
}

const char* label(SecretName name) {
  return name == SecretName::InviteCode ? "누리결 초대 코드" : "누리결 API 키";
}

struct ErrorFree {
  void operator()(GError* error) const { g_error_free(error); }
};
using ErrorHandle = std::unique_ptr<GError, ErrorFree>;

std::string describe(GError* error) {
  return error != nullptr && error->message != nullptr ? error->message : "unknown error";
}

class SecretServiceStore final : public CredentialStore {
 public:
  std::string_view name() const override { return "Secret Service"; }

  std::expected<std::optional<std::string>, std::string> read(SecretName name) override {
    GError* raw = nullptr;
    const std::string key(secret_key(name));
    gchar* found = secret_password_lookup_nonpageable_sync(schema(), nullptr, &raw, "name",
                                                           key.c_str(), nullptr);
    ErrorHandle error(raw);
    if (error) return std::unexpected(describe(error.get()));
    if (found == nullptr) return std::optional<std::string>();
    std::string value(found);
    secret_password_free(found);
    return std::optional<std::string>(std::move(value));
  }

  std::expected<void, std::string> write(SecretName name, std::string_view value) override {
    GError* raw = nullptr;
    const std::string key(secret_key(name));
    const std::string text(value);
    const gboolean stored =
        secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label(name), text.c_str(),
                                   nullptr, &raw, "name", key.c_str(), nullptr);
    ErrorHandle error(raw);
    if (!stored || error) return std::unexpected(describe(error.get()));
    return {};
  }

  std::expected<void, std::string> erase(SecretName name) override {
    GError* raw = nullptr;
    const std::string key(secret_key(name));
    // False without an error only means there was nothing to remove.
    (void)secret_password_clear_sync(schema(), nullptr, &raw, "name", key.c_str(), nullptr);
    ErrorHandle error(raw);
    if (error) return std::unexpected(describe(error.get()));
    return {};
  }
};

// Whether a Secret Service runs on the session bus now. One that is only activatable is not
// started: on a desktop without one running, the keyring would then ask the user for a new
// password for a collection nobody set up, in a window from nowhere.
std::expected<void, std::string> secret_service_running() {
  GError* raw = nullptr;
  GDBusConnection* bus = g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &raw);
  ErrorHandle error(raw);
  if (bus == nullptr)
    return std::unexpected("no session bus to ask for a Secret Service (" + describe(error.get()) +
                           ")");
  std::unique_ptr<GDBusConnection, decltype(&g_object_unref)> connection(bus, g_object_unref);
  raw = nullptr;
  GVariant* reply = g_dbus_connection_call_sync(
      bus, "org.freedesktop.DBus", "/org/freedesktop/DBus", "org.freedesktop.DBus", "NameHasOwner",
      g_variant_new("(s)", kSecretsBusName), G_VARIANT_TYPE("(b)"), G_DBUS_CALL_FLAGS_NONE,
      kBusCallTimeoutMs, nullptr, &raw);
  error.reset(raw);
  if (reply == nullptr)
    return std::unexpected("the session bus did not say whether a Secret Service runs (" +
                           describe(error.get()) + ")");
  gboolean owned = FALSE;
  g_variant_get(reply, "(b)", &owned);
  g_variant_unref(reply);
  if (!owned) return std::unexpected(std::string("no Secret Service on the session bus"));
  return {};
}

}  // namespace

std::expected<std::unique_ptr<CredentialStore>, std::string> open_system_credential_store() {
  if (auto running = secret_service_running(); !running) return std::unexpected(running.error());
  return std::make_unique<SecretServiceStore>();
}

}  // namespace corvane
