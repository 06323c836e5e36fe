// A small HTTP/1.1 server on 127.0.0.1 for the transport tests, on plain Winsock so each test
// decides exactly what goes on the wire and when: pieces, pauses, a cut connection.
#pragma once

#include <winsock2.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

namespace corvane::win::testing {

struct ReceivedRequest {
  std::string head;  // request line and header lines
  std::string body;
};

// One accepted connection, handed to the test's responder on the server thread.
class ServerConnection {
 public:
  ServerConnection(SOCKET socket, const std::atomic<bool>& stopping)
      : socket_(socket), stopping_(stopping) {}
  // Reads one request (head and Content-Length body); false when the peer closed first.
  bool read_request(ReceivedRequest& request);
  void send(std::string_view bytes);
  void send_chunk(std::string_view bytes);  // one chunk of a chunked body
  // Waits until the client closes its side; false if it has not within the bound.
  bool wait_for_client_close(std::chrono::milliseconds bound);

 private:
  // Waits for bytes in short slices so a stopping server is never stuck in recv().
  int receive(char* buffer, int size);
  SOCKET socket_;
  const std::atomic<bool>& stopping_;
  std::string pending_;
};

// Every connection is served on a thread of its own, so several exchanges can wait at once.
class LoopbackServer {
 public:
  // responder runs for every request; returning false closes the connection afterwards.
  using Responder = std::function<bool(ServerConnection&, const ReceivedRequest&)>;
  // address: another loopback address (127.0.0.2) stands for another host.
  explicit LoopbackServer(Responder responder, std::string address = "127.0.0.1");
  ~LoopbackServer();
  LoopbackServer(const LoopbackServer&) = delete;
  LoopbackServer& operator=(const LoopbackServer&) = delete;

  int port() const { return port_; }
  std::string url(std::string_view path) const;
  int connections_accepted() const { return accepted_; }

 private:
  void serve();
  void serve_connection(SOCKET client);
  Responder responder_;
  std::string address_;
  SOCKET listener_ = INVALID_SOCKET;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::atomic<bool> stopping_{false};
  std::thread thread_;
  std::vector<std::thread> connections_;  // the accepting thread's alone until it has ended
};

}  // namespace corvane::win::testing
