// The administrator's policy on Linux: a JSON file under /etc that only root can write.
#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "rewrite/connection.hpp"

namespace corvane {
namespace {

constexpr const char* kPolicyFile = "/etc/com.corvane.desktop/policy.json";
// A policy is a line or two; a file past this is not one we wrote the rules for.
constexpr std::size_t kMaxPolicyBytes = 64 * 1024;

}  // namespace

ConnectionPolicy read_system_connection_policy() {
  // Tests point this at a file of their own; the product never sets it.
  const char* overridden = std::getenv("CORVANE_POLICY_FILE");
  const char* path = overridden != nullptr && *overridden != '\0' ? overridden : kPolicyFile;
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    // No file is no policy. One that is there but cannot be opened was meant to say something.
    return ConnectionPolicy{.allow_direct = errno == ENOENT || errno == ENOTDIR};
  }
  std::string bytes;
  bytes.resize(kMaxPolicyBytes + 1);
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (bytes.size() > kMaxPolicyBytes) return ConnectionPolicy{.allow_direct = false};
  return parse_policy_file(bytes);
}

}  // namespace corvane
