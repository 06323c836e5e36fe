// The rewrite state with this build's libcurl transport, as the Linux program sets it up, for the
// tests that run rewrites against a loopback server.
#pragma once

#include <gtest/gtest.h>

#include "platform/linux/net/curl_transport.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane::testing {

// A fatal failure when the transport cannot be made: wrap in ASSERT_NO_FATAL_FAILURE.
inline void give_curl_transport(RewriteState& state) {
  auto transport = linux_net::create_curl_transport({});
  ASSERT_TRUE(transport) << transport.error();
  state.http_client = *transport;
}

}  // namespace corvane::testing
