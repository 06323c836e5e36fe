/*
 * Accepts loopback connections on one thread and serves each on its own, where requests are parsed
 * in turn and passed to the responder until it returns false or reading fails. Bytes read past one
 * request stay in the connection's buffer for the next. The stopping flag is shared by the server
 * and its connections: the destructor sets it, and waiting reads notice it between short waits.
 */
#include "loopback_server.hpp"

#include <ws2tcpip.h>

#include <cstdio>
#include <cstdlib>

namespace corvane::win::testing {
namespace {

struct WinsockStartup {
  WinsockStartup() {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
  }
};

std::size_t content_length(const std::string& head) {
  // Lowercasing keeps the length, so an offset found here also fits the original head. The leading
  // line break keeps the request line from matching, and 17 is the length of the whole search
  // text.
  std::string lower = head;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  const std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::strtoul(head.c_str() + at + 17, nullptr, 10);
}

}  // namespace

int ServerConnection::receive(char* buffer, int size) {
  while (!stopping_) {
    // select() overwrites the set and the loop may come round again, so it is rebuilt for each
    // wait.
    fd_set readable;
    FD_ZERO(&readable);
    FD_SET(socket_, &readable);
    timeval slice{0, 20'000};  // 20 ms: short enough to stop promptly
    const int ready = select(0, &readable, nullptr, nullptr, &slice);
    if (ready < 0) return -1;
    if (ready > 0) return recv(socket_, buffer, size, 0);
  }
  return -1;
}

bool ServerConnection::read_request(ReceivedRequest& request) {
  char buffer[4096];
  std::size_t head_end;
  while ((head_end = pending_.find("\r\n\r\n")) == std::string::npos) {
    const int n = receive(buffer, sizeof(buffer));
    if (n <= 0) return false;
    pending_.append(buffer, n);
  }
  request.head = pending_.substr(0, head_end);
  const std::size_t length = content_length(request.head);
  // The 4 is the blank line's CRLF CRLF: with a 100-byte head and a body of 5, this reads until
  // 109 bytes are pending.
  while (pending_.size() < head_end + 4 + length) {
    const int n = receive(buffer, sizeof(buffer));
    if (n <= 0) return false;
    pending_.append(buffer, n);
  }
  request.body = pending_.substr(head_end + 4, length);
  pending_.erase(0, head_end + 4 + length);
  return true;
}

void ServerConnection::send(std::string_view bytes) {
  while (!bytes.empty()) {
    const int n = ::send(socket_, bytes.data(), static_cast<int>(bytes.size()), 0);
    if (n <= 0) return;
    bytes.remove_prefix(n);
  }
}

void ServerConnection::send_chunk(std::string_view bytes) {
  char size[32];
  // The size goes out in hex, so 26 bytes are announced as 1a; an empty chunk gives 0 and ends the
  // body.
  std::snprintf(size, sizeof(size), "%zx\r\n", bytes.size());
  send(std::string(size) + std::string(bytes) + "\r\n");
}

bool ServerConnection::wait_for_client_close(std::chrono::milliseconds bound) {
  DWORD timeout = static_cast<DWORD>(bound.count());
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&timeout),
             sizeof(timeout));
  char buffer[256];
  for (;;) {
    const int n = recv(socket_, buffer, sizeof(buffer), 0);
    if (n == 0) return true;
    // A reset counts as closed too; only running out of time does not.
    if (n < 0) return WSAGetLastError() != WSAETIMEDOUT;
  }
}

LoopbackServer::LoopbackServer(Responder responder, std::string address_text)
    : responder_(std::move(responder)), address_(std::move(address_text)) {
  static WinsockStartup winsock;
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  inet_pton(AF_INET, address_.c_str(), &address.sin_addr);
  // Port 0 lets the system pick a free one, which getsockname() reads back below.
  address.sin_port = 0;
  bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof(address));
  listen(listener_, 16);
  int length = sizeof(address);
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  thread_ = std::thread([this] { serve(); });
}

LoopbackServer::~LoopbackServer() {
  stopping_ = true;
  closesocket(listener_);  // ends accept()
  // Joined first, because the accepting thread may still be adding to connections_.
  thread_.join();
  for (std::thread& connection : connections_) connection.join();
}

std::string LoopbackServer::url(std::string_view path) const {
  return "http://" + address_ + ":" + std::to_string(port_) + std::string(path);
}

void LoopbackServer::serve() {
  for (;;) {
    SOCKET client = accept(listener_, nullptr, nullptr);
    if (client == INVALID_SOCKET) return;
    ++accepted_;
    connections_.emplace_back([this, client] { serve_connection(client); });
  }
}

void LoopbackServer::serve_connection(SOCKET client) {
  // Keep-alive requests on one connection loop here.
  ServerConnection connection(client, stopping_);
  ReceivedRequest request;
  while (connection.read_request(request)) {
    if (!responder_(connection, request)) break;
  }
  shutdown(client, SD_BOTH);
  closesocket(client);
}

}  // namespace corvane::win::testing
