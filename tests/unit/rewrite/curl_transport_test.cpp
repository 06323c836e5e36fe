// The libcurl transport on its own, against a plain-socket server on loopback that decides
// exactly what goes on the wire and sees when the client closes its end: a model list fetched
// with GET, and exchanges nobody waits for any more dropped with their connection closed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "platform/linux/net/curl_transport.hpp"

namespace corvane {
namespace {

using namespace std::chrono_literals;

// Generous: only a broken transport ever waits this long.
constexpr auto kBound = 5s;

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

// What one exchange was told, and on which threads, for the test thread.
class Recorder final : public HttpExchange {
 public:
  std::atomic<bool> wanted{true};

  bool on_head(int status) override {
    std::lock_guard lock(mutex_);
    note_thread();
    status_ = status;
    events_.push_back("head " + std::to_string(status));
    changed_.notify_all();
    return true;
  }
  bool on_body(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    note_thread();
    body_ += bytes;
    events_.push_back("body");
    changed_.notify_all();
    return true;
  }
  void on_end() override { finish("end"); }
  void on_connect_failure(const std::string& detail) override { finish("connect: " + detail); }
  void on_stream_failure(const std::string& detail) override { finish("stream: " + detail); }
  bool still_wanted() override {
    std::lock_guard lock(mutex_);
    note_thread();
    ++asked_;
    changed_.notify_all();
    return wanted.load();
  }

  bool wait_for(const std::function<bool()>& condition) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, condition);
  }
  bool wait_for_ending() {
    return wait_for([&] { return !ending_.empty(); });
  }
  bool wait_for_body(std::size_t bytes) {
    return wait_for([&] { return body_.size() >= bytes; });
  }
  bool wait_until_asked() {
    return wait_for([&] { return asked_ > 0; });
  }
  std::string ending() {
    std::lock_guard lock(mutex_);
    return ending_;
  }
  std::string body() {
    std::lock_guard lock(mutex_);
    return body_;
  }
  std::vector<std::string> events() {
    std::lock_guard lock(mutex_);
    return events_;
  }
  int times_asked() {
    std::lock_guard lock(mutex_);
    return asked_;
  }
  std::set<std::thread::id> threads() {
    std::lock_guard lock(mutex_);
    return threads_;
  }

 private:
  void finish(std::string ending) {
    std::lock_guard lock(mutex_);
    note_thread();
    events_.push_back(ending);
    ending_ = std::move(ending);
    changed_.notify_all();
  }
  void note_thread() { threads_.insert(std::this_thread::get_id()); }

  std::mutex mutex_;
  std::condition_variable changed_;
  int status_ = -1;
  std::string body_;
  std::string ending_;
  std::vector<std::string> events_;
  int asked_ = 0;
  std::set<std::thread::id> threads_;
};

std::shared_ptr<HttpTransport> make_transport() {
  auto created = linux_net::create_curl_transport({});
  if (!created) ADD_FAILURE() << created.error();
  return created ? *created : nullptr;
}

HttpRequest post_to(const std::string& url) {
  return HttpRequest{url, {{"Content-Type", "application/json"}}, R"({"text":"안녕"})"};
}

constexpr std::string_view kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

TEST(CurlTransport, FetchesAModelListWithGetAndNoBody) {
  const std::string list = R"({"object":"list","data":[{"id":"qwen2.5:7b"}]})";
  SeenRequest seen;
  RawServer server([&](Connection& connection, const SeenRequest& request) {
    seen = request;
    connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(list.size()) + "\r\n\r\n" + list);
    return true;
  });
  auto recorder = std::make_shared<Recorder>();
  HttpRequest request{server.url("/v1/models"), {{"authorization", "Bearer sk-local"}}, ""};
  request.method = "GET";
  // A body left over from a caller's mistake is not sent with a GET.
  request.body = "ignored";
  auto transport = make_transport();
  transport->post(request, recorder);

  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_EQ(recorder->events(), (std::vector<std::string>{"head 200", "body", "end"}));
  EXPECT_EQ(recorder->body(), list);
  EXPECT_TRUE(seen.head.starts_with("GET /v1/models HTTP/1.1\r\n")) << seen.head;
  EXPECT_NE(seen.head.find("\r\nauthorization: Bearer sk-local"), std::string::npos);
  EXPECT_EQ(seen.head.find("ontent-Length"), std::string::npos) << seen.head;
  EXPECT_EQ(seen.body, "");
}

TEST(CurlTransport, SendsNoOtherMethod) {
  std::atomic<bool> requested{false};
  RawServer server([&](Connection&, const SeenRequest&) {
    requested = true;
    return false;
  });
  auto transport = make_transport();
  for (const char* method : {"DELETE", "get", ""}) {
    SCOPED_TRACE(method);
    auto recorder = std::make_shared<Recorder>();
    HttpRequest request = post_to(server.url("/v1/models"));
    request.method = method;
    transport->post(request, recorder);
    ASSERT_TRUE(recorder->wait_for_ending());
    EXPECT_TRUE(recorder->ending().starts_with("connect: ")) << recorder->ending();
  }
  EXPECT_FALSE(requested.load());
}

// A silent service: the head never comes. Two calls wait; one is given up.
TEST(CurlTransport, LookingAgainDropsAnUnwantedExchangeAndClosesItsConnection) {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> bodies_seen;
  bool unwanted_closed = false;
  std::promise<void> answer_wanted;
  auto answer = answer_wanted.get_future().share();
  RawServer server([&](Connection& connection, const SeenRequest& request) {
    {
      std::lock_guard lock(mutex);
      bodies_seen.push_back(request.body);
      changed.notify_all();
    }
    if (request.body == "unwanted") {
      const bool closed = connection.wait_for_client_close(kBound);
      std::lock_guard lock(mutex);
      unwanted_closed = closed;
      changed.notify_all();
      return false;
    }
    if (answer.wait_for(kBound) != std::future_status::ready) return false;
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n");
    connection.send("still her");
    return true;
  });
  auto transport = make_transport();
  auto unwanted = std::make_shared<Recorder>();
  auto wanted = std::make_shared<Recorder>();
  HttpRequest first = post_to(server.url("/v1/chat/completions"));
  first.body = "unwanted";
  HttpRequest second = post_to(server.url("/v1/chat/completions"));
  second.body = "wanted";
  transport->post(first, unwanted);
  transport->post(second, wanted);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kBound, [&] { return bodies_seen.size() == 2; }));
  }

  unwanted->wanted = false;
  transport->look_again();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kBound, [&] { return unwanted_closed; }))
        << "the connection of the call nobody waits for is still open";
  }
  answer_wanted.set_value();
  ASSERT_TRUE(wanted->wait_for_ending());
  EXPECT_EQ(wanted->body(), "still her");
  EXPECT_EQ(wanted->ending(), "end");
  EXPECT_GE(wanted->times_asked(), 1);

  std::this_thread::sleep_for(200ms);  // lets any stray report arrive before we look
  EXPECT_EQ(unwanted->events(), std::vector<std::string>{});
  EXPECT_EQ(unwanted->times_asked(), 1);  // dropped once and never asked again
  // Every question came on the one runtime thread, the thread of the other callbacks.
  std::set<std::thread::id> threads = wanted->threads();
  threads.merge(unwanted->threads());
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// Given up halfway through a body: the rest of it is never read, the connection is not kept for
// the next call (which would find it half-read), and that next call goes through.
TEST(CurlTransport, AnExchangeDroppedMidBodyIsNotReusedHalfRead) {
  std::promise<bool> client_closed;
  std::atomic<int> request_number{0};
  RawServer server([&](Connection& connection, const SeenRequest&) {
    if (request_number++ == 0) {
      connection.send(kChunkedHead);
      connection.send_chunk("data: 첫 조각\n\n");
      // The rest never comes: only closing the connection ends this call.
      client_closed.set_value(connection.wait_for_client_close(kBound));
      return false;
    }
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    return true;
  });
  auto transport = make_transport();
  auto dropped = std::make_shared<Recorder>();
  transport->post(post_to(server.url("/v1/chat/completions")), dropped);
  ASSERT_TRUE(dropped->wait_for_body(1));
  dropped->wanted = false;
  transport->look_again();
  auto closed = client_closed.get_future();
  ASSERT_EQ(closed.wait_for(kBound + 1s), std::future_status::ready);
  EXPECT_TRUE(closed.get());

  auto next = std::make_shared<Recorder>();
  transport->post(post_to(server.url("/v1/chat/completions")), next);
  ASSERT_TRUE(next->wait_for_ending());
  EXPECT_EQ(next->ending(), "end");
  EXPECT_EQ(next->body(), "ok");
  EXPECT_EQ(server.connections_accepted(), 2);
  EXPECT_EQ(dropped->events(), (std::vector<std::string>{"head 200", "body"}));
}

// Looking again while every call is still wanted disturbs none of them, and a wanted
// connection stays in the cache for the next call.
TEST(CurlTransport, LookingAgainLeavesWantedExchangesAndTheirConnectionsAlone) {
  RawServer server([&](Connection& connection, const SeenRequest&) {
    connection.send(kChunkedHead);
    connection.send_chunk("한 ");
    std::this_thread::sleep_for(100ms);  // a look happens while the body is under way
    connection.send_chunk("조각");
    connection.send("0\r\n\r\n");
    return true;
  });
  auto transport = make_transport();
  for (int call = 0; call < 3; ++call) {
    auto recorder = std::make_shared<Recorder>();
    transport->post(post_to(server.url("/v1/chat/completions")), recorder);
    ASSERT_TRUE(recorder->wait_for_body(1));
    transport->look_again();
    ASSERT_TRUE(recorder->wait_until_asked());
    ASSERT_TRUE(recorder->wait_for_ending());
    EXPECT_EQ(recorder->body(), "한 조각");
    EXPECT_EQ(recorder->ending(), "end");
  }
  EXPECT_EQ(server.connections_accepted(), 1);
}

}  // namespace
}  // namespace corvane
