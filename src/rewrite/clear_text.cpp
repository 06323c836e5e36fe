/*
 * Decides whether a URL would carry a key unencrypted to another machine. It peels off the scheme,
 * the authority and the port in turn and asks is_loopback_host about what remains. Once the scheme
 * is known to be http, whatever does not fit the plain form returns true at once, so a new early
 * return there must keep that direction.
 */
#include "rewrite/clear_text.hpp"

#include <cctype>

namespace corvane {
namespace {

bool equals_ignoring_case(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    // The casts matter: tolower is undefined for a negative char, which a non-ASCII byte can be.
    if (std::tolower(static_cast<unsigned char>(a[i])) !=
        std::tolower(static_cast<unsigned char>(b[i]))) {
      return false;
    }
  }
  return true;
}

bool is_scheme_char(char c) {
  return std::isalnum(static_cast<unsigned char>(c)) || c == '+' || c == '-' || c == '.';
}

// 127.a.b.c, each part decimal 0-255 without leading zeros: other spellings (127.1, 0x7f.1,
// 0177.0.0.1) reach loopback too, but some of them reach other hosts in other parsers.
bool is_loopback_ipv4(std::string_view host) {
  int parts = 0;
  std::size_t at = 0;
  // The <= lets an empty last part be seen: in "127.0.0.1." the position after the final dot
  // equals the size, the part is empty and the host is refused. An empty host fails the same way.
  while (at <= host.size()) {
    std::size_t end = host.find('.', at);
    if (end == std::string_view::npos) end = host.size();
    const std::string_view part = host.substr(at, end - at);
    // At most three digits also keeps value at 999 or less, so it cannot overflow.
    if (part.empty() || part.size() > 3 || (part.size() > 1 && part[0] == '0')) return false;
    int value = 0;
    for (const char c : part) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    if (value > 255 || (parts == 0 && value != 127)) return false;
    ++parts;
    at = end + 1;
  }
  return parts == 4;
}

}  // namespace

bool is_loopback_host(std::string_view host) {
  return equals_ignoring_case(host, "localhost") || host == "[::1]" || is_loopback_ipv4(host);
}

bool sends_in_clear_off_machine(std::string_view url) {
  std::size_t colon = 0;
  while (colon < url.size() && is_scheme_char(url[colon])) ++colon;
  // No scheme at all is false, as for other schemes; "localhost:8080" reads as scheme "localhost"
  // and ends one line further down.
  if (colon == 0 || colon == url.size() || url[colon] != ':') return false;
  if (!equals_ignoring_case(url.substr(0, colon), "http")) return false;

  std::string_view rest = url.substr(colon + 1);
  if (!rest.starts_with("//") || rest.starts_with("///")) return true;
  rest.remove_prefix(2);
  const std::size_t end = rest.find_first_of("/?#");
  const std::string_view authority = rest.substr(0, end);
  // Only what a plain host and port are made of: no user info, no escapes, no backslash.
  for (const char c : authority) {
    const bool allowed = std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' ||
                         c == ':' || c == '[' || c == ']';
    if (!allowed) return true;
  }
  std::string_view host = authority;
  // A colon starts a port only after the closing bracket. "[::1]:8080" has them at 5 and 4, so the
  // host is "[::1]"; in a bare "[::1]" the last colon is at 2 and the host stays whole.
  const std::size_t bracket = authority.rfind(']');
  const std::size_t port_colon = authority.rfind(':');
  if (port_colon != std::string_view::npos &&
      (bracket == std::string_view::npos || port_colon > bracket)) {
    const std::string_view port = authority.substr(port_colon + 1);
    for (const char c : port) {
      if (c < '0' || c > '9') return true;
    }
    host = authority.substr(0, port_colon);
  }
  return !is_loopback_host(host);
}

}  // namespace corvane
