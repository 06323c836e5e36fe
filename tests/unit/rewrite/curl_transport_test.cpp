// The libcurl transport on its own: the transport contract over a plain-socket server on
// loopback that decides exactly what goes on the wire and sees when the client closes its end.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "http_transport_contract.hpp"
#include "platform/linux/net/curl_transport.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;

using testing::kTransportBound;

struct SeenRequest {
  std::string head;  // request line and header lines
  std::string body;
};

// One accepted connection, handed to the test's responder on a thread of its own.
class Connection {
 public:
  explicit Connection(int fd) : fd_(fd) {}
  ~Connection() { ::close(fd_); }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // One request: its head and a Content-Length body. False when the peer closed first.
  bool read_request(SeenRequest& request) {
    std::size_t head_end;
    while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
      if (!receive_some()) return false;
    }
    request.head = pending_.substr(0, head_end);
    std::size_t length = 0;
    std::string lower = request.head;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (const auto at = lower.find("\r\ncontent-length:"); at != std::string::npos) {
      length = std::strtoul(request.head.c_str() + at + 17, nullptr, 10);
    }
    while (pending_.size() < head_end + 4 + length) {
      if (!receive_some()) return false;
    }
    request.body = pending_.substr(head_end + 4, length);
    pending_.erase(0, head_end + 4 + length);
    return true;
  }
  void send(std::string_view bytes) {
    while (!bytes.empty()) {
      const ssize_t n = ::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
      if (n <= 0) return;
      bytes.remove_prefix(static_cast<std::size_t>(n));
    }
  }
  void send_chunk(std::string_view bytes) {
    char size[32];
    std::snprintf(size, sizeof(size), "%zx\r\n", bytes.size());
    send(std::string(size) + std::string(bytes) + "\r\n");
  }
  // True once the client has closed its end (an orderly end or a reset) within the bound.
  bool wait_for_client_close(std::chrono::milliseconds bound) {
    const auto give_up = std::chrono::steady_clock::now() + bound;
    char buffer[256];
    while (std::chrono::steady_clock::now() < give_up) {
      pollfd watched{fd_, POLLIN, 0};
      if (::poll(&watched, 1, 20) <= 0) continue;  // 20 ms slices up to the bound
      const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
      if (n <= 0) return true;
    }
    return false;
  }

 private:
  bool receive_some() {
    char buffer[4096];
    const ssize_t n = ::recv(fd_, buffer, sizeof(buffer), 0);
    if (n <= 0) return false;
    pending_.append(buffer, static_cast<std::size_t>(n));
    return true;
  }
  int fd_;
  std::string pending_;
};

// A server on 127.0.0.1 that serves every connection on its own thread, so several exchanges
// can wait at once. The responder returns false to close the connection.
class RawServer {
 public:
  using Responder = std::function<bool(Connection&, const SeenRequest&)>;
  explicit RawServer(Responder responder) : responder_(std::move(responder)) {
    listener_ = ::socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof(address);
    if (::bind(listener_, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        ::listen(listener_, 16) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
      ADD_FAILURE() << "the loopback server could not listen";
    }
    port_ = ntohs(address.sin_port);
    acceptor_ = std::thread([this] { accept_loop(); });
  }
  ~RawServer() {
    ::shutdown(listener_, SHUT_RDWR);  // ends accept()
    acceptor_.join();
    for (std::thread& served : served_) served.join();
    ::close(listener_);
  }
  RawServer(const RawServer&) = delete;
  RawServer& operator=(const RawServer&) = delete;

  std::string url(std::string_view path) const {
    return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
  }
  int connections_accepted() const { return accepted_.load(); }

 private:
  void accept_loop() {
    for (;;) {
      const int fd = ::accept(listener_, nullptr, nullptr);
      if (fd < 0) return;
      ++accepted_;
      served_.emplace_back([this, fd] {
        Connection connection(fd);
        SeenRequest request;
        while (connection.read_request(request)) {
          if (!responder_(connection, request)) break;
        }
      });
    }
  }
  Responder responder_;
  int listener_ = -1;
  int port_ = 0;
  std::atomic<int> accepted_{0};
  std::thread acceptor_;
  std::vector<std::thread> served_;  // the acceptor's alone until it has ended
};
struct CurlWorld {
  using Server = RawServer;
  using Connection = corvane::Connection;
  using Request = SeenRequest;
  static constexpr bool kHandsOverAChunkOnceTheNextBegins = false;

  static std::shared_ptr<HttpTransport> make_transport() {
    auto created = linux_net::create_curl_transport({});
    if (!created) ADD_FAILURE() << created.error();
    return created ? *created : nullptr;
  }
  static HttpRequest request(const std::string& url) {
    return HttpRequest{url, {{"Content-Type", "application/json"}}, R"({"text":"안녕"})"};
  }
  // libcurl closes a given-up connection at once: the service need not speak first.
  static bool close_seen_by_service(Connection& connection, std::string_view) {
    return connection.wait_for_client_close(kTransportBound);
  }
};

}  // namespace

namespace testing {
INSTANTIATE_TYPED_TEST_SUITE_P(Curl, HttpTransportContract, CurlWorld);
}  // namespace testing

}  // namespace corvane
