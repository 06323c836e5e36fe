// Where a rewrite goes: the service (invite code) or a model server of the user's own that
// speaks the OpenAI chat-completions protocol (optional key). Read from the settings key
// "connection", which the settings page writes; an administrator's policy may forbid the second.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace corvane {

class SettingsStore;

enum class ConnectionKind { Service, OpenAi };

struct Connection {
  ConnectionKind kind = ConnectionKind::Service;
  std::string base_url;  // trimmed, trailing slashes removed; empty for the service
  std::string model;     // trimmed
};

// The stored connection. Absent, unreadable or of an unknown kind: the service.
Connection read_connection(const SettingsStore* store);

// Whether this machine's administrator allows direct connections.
struct ConnectionPolicy {
  bool allow_direct = true;
};

// The policy file's content ({"allowDirectConnection": false} forbids). A file that is there but
// cannot be read as a JSON object forbids too: an administrator who wrote one meant to restrict.
ConnectionPolicy parse_policy_file(std::string_view bytes);

// The administrator's policy on this machine, read anew at each call. Defined by each system's
// base library (platform/<os>/base or platform/windows): on Linux the file
// /etc/com.corvane.desktop/policy.json (CORVANE_POLICY_FILE names another, for tests), on
// Windows the DWORD HKLM\Software\Policies\com.corvane.desktop\AllowDirectConnection (0
// forbids). No policy at all allows.
ConnectionPolicy read_system_connection_policy();

// The Korean sentence the settings page shows beside the disabled choice.
inline constexpr std::string_view kDirectForbiddenReason =
    "이 컴퓨터의 관리자가 내 AI 서버 연결을 허용하지 않았어요.";

// The connection a rewrite uses: a stored direct one is the service when the policy forbids it.
Connection effective_connection(Connection stored, ConnectionPolicy policy);

// A direct connection can work only with an address and a model; the service only with a code.
bool direct_connection_complete(const Connection& connection);

// "service" or "openai", for the diagnostics log.
std::string_view connection_kind_name(ConnectionKind kind);

}  // namespace corvane
