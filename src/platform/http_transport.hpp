// The HTTP transport seam: libcurl on Linux (linux/net/), WinHTTP on Windows. Its own header so
// rewrite/ and the command-line client include this and not every desktop seam.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace corvane {

// One streaming HTTP POST. The transport drives every exchange from one runtime thread and
// calls the exchange's methods there; none of them may block.
struct HttpRequest {
  std::string url;
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // "POST" (a rewrite) or "GET" (a server's model list; the body is then empty).
  std::string method = "POST";
};

class HttpExchange {
 public:
  virtual ~HttpExchange() = default;
  // The response head arrived. Returning false abandons the exchange.
  virtual bool on_head(int status) = 0;
  // One non-empty piece of the body. Returning false abandons the exchange at once.
  virtual bool on_body(std::string_view bytes) = 0;
  // The body ended normally.
  virtual void on_end() = 0;
  // No response head: unusable URL, name resolution, connection, TLS, redirect.
  virtual void on_connect_failure(const std::string& detail) = 0;
  // The transport broke after the head.
  virtual void on_stream_failure(const std::string& detail) = 0;
  // Asked on the runtime thread soon after HttpTransport::look_again(); false drops the exchange
  // at once, its connection closed, and nothing more is reported to it.
  virtual bool still_wanted() { return true; }
};

class HttpTransport {
 public:
  virtual ~HttpTransport() = default;
  // Starts the exchange and returns at once. Exactly one of on_end, on_connect_failure and
  // on_stream_failure ends it, unless a callback returned false (then none follows).
  virtual void post(HttpRequest request, std::shared_ptr<HttpExchange> exchange) = 0;
  // Any thread: soon after, on the runtime thread, every exchange in flight is asked
  // still_wanted(). Called when calls are superseded or the popup is hidden.
  virtual void look_again() {}
};
// The shared client: connections are reused across exchanges; no time-outs are set.
std::expected<std::shared_ptr<HttpTransport>, std::string> create_http_transport();

}  // namespace corvane
