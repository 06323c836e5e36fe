// The Linux HTTP transport: libcurl's multi interface driven by one runtime thread. Every
// exchange shares one multi handle, and with it one connection cache, so connections are
// reused across calls; no time-out of any kind is set.
#pragma once

#include <expected>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>

#include "platform/http_transport.hpp"

namespace corvane::linux_net {

struct CurlTransportOptions {
  // Trust this CA bundle instead of the system's. Only tests set it (for a certificate they
  // made themselves); the product uses the system's trust store.
  std::optional<std::filesystem::path> ca_file;
};

// Exchanges still in flight when the transport is destroyed are dropped without a callback.
// The transport must not be destroyed from inside one of its own callbacks.
std::expected<std::shared_ptr<HttpTransport>, std::string> create_curl_transport(
    CurlTransportOptions options);

}  // namespace corvane::linux_net
