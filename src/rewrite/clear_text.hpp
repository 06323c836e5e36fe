// Whether a URL would carry a secret across the network without encryption: plain http to a
// host other than this machine. Loopback stays allowed (local servers, the stub).
#pragma once

#include <string_view>

namespace corvane {

// True for an http URL whose host is not certainly loopback (127.0.0.0/8 in plain dotted form,
// [::1], localhost). Anything unusual about such a URL (user info, odd slashes, characters a
// URL may not hold, other spellings of an address) counts as not loopback: transports read URLs
// more leniently than this, and a false refusal is better than a key sent in the clear.
// URLs of other schemes are false: https is encrypted, and the transports refuse the rest.
bool sends_in_clear_off_machine(std::string_view url);

// True when host (as written in a URL's authority, brackets included) names this machine.
bool is_loopback_host(std::string_view host);

}  // namespace corvane
