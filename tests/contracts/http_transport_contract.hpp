// One contract for every HttpTransport: libcurl on Linux and WinHTTP on Windows run the same
// cases against a plain-socket server on loopback that decides exactly what goes on the wire
// and sees when the client closes its end. Each system supplies a world: its transport, its
// loopback server, and where its HTTP stack is known to differ on the wire.
//
// A world provides:
//   Server (constructed from a responder taking (Connection&, const Request&), returning false
//   to close the connection; url(path), connections_accepted()), Connection (send, send_chunk,
//   wait_for_client_close), Request (head, body);
//   static make_transport(), static request(url): a POST with a JSON body;
//   static close_seen_by_service(connection, speak): whether the service sees the client close
//   a connection it was given up on (a stack that closes only once a waiting receive returns
//   is sent `speak` first);
//   static constexpr bool kHandsOverAChunkOnceTheNextBegins.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/http_transport.hpp"

namespace corvane::testing {

using namespace std::chrono_literals;

// Generous: only a broken transport ever waits this long.
inline constexpr auto kTransportBound = 5s;

inline constexpr std::string_view kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/event-stream\r\nTransfer-Encoding: chunked\r\n\r\n";

// What one exchange was told, in order and on which threads, for the test thread.
class ExchangeRecorder final : public HttpExchange {
 public:
  bool abandon_on_head = false;
  std::size_t abandon_after_pieces = 0;  // 0: never
  std::atomic<bool> wanted{true};        // what still_wanted() answers

  bool on_head(int status) override {
    std::lock_guard lock(mutex_);
    note_thread();
    status_ = status;
    events_.push_back("head " + std::to_string(status));
    changed_.notify_all();
    return !abandon_on_head;
  }
  bool on_body(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    note_thread();
    pieces_.emplace_back(bytes);
    events_.push_back("body");
    changed_.notify_all();
    return abandon_after_pieces == 0 || pieces_.size() < abandon_after_pieces;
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
    return changed_.wait_for(lock, kTransportBound, condition);
  }
  bool wait_for_ending() {
    return wait_for([&] { return !ending_.empty(); });
  }
  bool wait_for_pieces(std::size_t count) {
    return wait_for([&] { return pieces_.size() >= count; });
  }
  bool wait_until_asked() {
    return wait_for([&] { return asked_ > 0; });
  }
  int status() {
    std::lock_guard lock(mutex_);
    return status_;
  }
  std::vector<std::string> pieces() {
    std::lock_guard lock(mutex_);
    return pieces_;
  }
  std::string body() {
    std::string all;
    for (const std::string& piece : pieces()) all += piece;
    return all;
  }
  std::string ending() {
    std::lock_guard lock(mutex_);
    return ending_;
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
  std::size_t threads_seen() { return threads().size(); }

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
  std::vector<std::string> pieces_;
  std::string ending_;
  std::vector<std::string> events_;
  int asked_ = 0;
  std::set<std::thread::id> threads_;
};

template <class World>
class HttpTransportContract : public ::testing::Test {
 protected:
  using Server = typename World::Server;
  using Connection = typename World::Connection;
  using Request = typename World::Request;
};

TYPED_TEST_SUITE_P(HttpTransportContract);

TYPED_TEST_P(HttpTransportContract, FetchesAModelListWithGetAndNoBody) {
  using World = TypeParam;
  const std::string list = R"({"object":"list","data":[{"id":"qwen2.5:7b"}]})";
  typename World::Request seen;
  typename World::Server server([&](auto& connection, const auto& request) {
    seen = request;
    connection.send("HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: " +
                    std::to_string(list.size()) + "\r\n\r\n" + list);
    return true;
  });
  auto recorder = std::make_shared<ExchangeRecorder>();
  HttpRequest request{server.url("/v1/models"), {{"Authorization", "Bearer sk-local"}}, ""};
  request.method = "GET";
  // A body left over from a caller's mistake is not sent with a GET.
  request.body = "ignored";
  auto transport = World::make_transport();
  transport->post(request, recorder);

  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_EQ(recorder->events(), (std::vector<std::string>{"head 200", "body", "end"}));
  EXPECT_EQ(recorder->status(), 200);
  EXPECT_EQ(recorder->body(), list);
  EXPECT_EQ(recorder->ending(), "end");
  EXPECT_TRUE(seen.head.starts_with("GET /v1/models HTTP/1.1\r\n")) << seen.head;
  EXPECT_NE(seen.head.find("\r\nAuthorization: Bearer sk-local"), std::string::npos);
  EXPECT_EQ(seen.head.find("ontent-Length"), std::string::npos) << seen.head;
  EXPECT_EQ(seen.body, "");
}

TYPED_TEST_P(HttpTransportContract, SendsNoOtherMethod) {
  using World = TypeParam;
  std::atomic<bool> requested{false};
  typename World::Server server([&](auto&, const auto&) {
    requested = true;
    return false;
  });
  auto transport = World::make_transport();
  for (const char* method : {"DELETE", "get", ""}) {
    SCOPED_TRACE(method);
    auto recorder = std::make_shared<ExchangeRecorder>();
    HttpRequest request = World::request(server.url("/v1/models"));
    request.method = method;
    transport->post(request, recorder);
    ASSERT_TRUE(recorder->wait_for_ending());
    EXPECT_TRUE(recorder->ending().starts_with("connect: ")) << recorder->ending();
  }
  EXPECT_FALSE(requested.load());
}

// A silent service: the head never comes. Two calls wait; one is given up, its connection
// closed, and the other goes on.
TYPED_TEST_P(HttpTransportContract, LookingAgainDropsAnUnwantedExchangeAndClosesItsConnection) {
  using World = TypeParam;
  std::mutex mutex;
  std::condition_variable changed;
  int requests_seen = 0;
  bool unwanted_closed = false;
  std::promise<void> answer_wanted;
  auto answer = answer_wanted.get_future().share();
  typename World::Server server([&](auto& connection, const auto& request) {
    {
      std::lock_guard lock(mutex);
      ++requests_seen;
      changed.notify_all();
    }
    if (request.body == "unwanted") {
      const bool closed = World::close_seen_by_service(
          connection, "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nto");
      std::lock_guard lock(mutex);
      unwanted_closed = closed;
      changed.notify_all();
      return false;
    }
    if (answer.wait_for(kTransportBound) != std::future_status::ready) return false;
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\n");
    connection.send("still her");
    return true;
  });
  auto transport = World::make_transport();
  auto unwanted = std::make_shared<ExchangeRecorder>();
  auto wanted = std::make_shared<ExchangeRecorder>();
  HttpRequest first = World::request(server.url("/v1/chat/completions"));
  first.body = "unwanted";
  HttpRequest second = World::request(server.url("/v1/chat/completions"));
  second.body = "wanted";
  transport->post(first, unwanted);
  transport->post(second, wanted);
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kTransportBound, [&] { return requests_seen == 2; }));
  }

  unwanted->wanted = false;
  transport->look_again();
  {
    std::unique_lock lock(mutex);
    ASSERT_TRUE(changed.wait_for(lock, kTransportBound, [&] { return unwanted_closed; }))
        << "the connection of the call nobody waits for is still open";
  }
  answer_wanted.set_value();
  ASSERT_TRUE(wanted->wait_for_ending());
  EXPECT_EQ(wanted->body(), "still her");
  EXPECT_EQ(wanted->ending(), "end");
  EXPECT_GE(wanted->times_asked(), 1);

  std::this_thread::sleep_for(200ms);  // lets any stray report arrive before we look
  EXPECT_EQ(unwanted->events(), std::vector<std::string>{});
  EXPECT_EQ(unwanted->status(), -1);
  EXPECT_EQ(unwanted->pieces().size(), 0u);
  EXPECT_EQ(unwanted->ending(), "");
  EXPECT_EQ(unwanted->times_asked(), 1);  // dropped once and never asked again
  EXPECT_EQ(unwanted->threads_seen(), 1u);
  // Every question came on the one runtime thread, the thread of the other callbacks.
  std::set<std::thread::id> threads = wanted->threads();
  threads.merge(unwanted->threads());
  EXPECT_EQ(threads.size(), 1u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
}

// Given up halfway through a body: the rest of it is never read, the connection is not kept for
// the next call (which would find it half-read), and that next call goes through on a fresh one.
TYPED_TEST_P(HttpTransportContract, AnExchangeDroppedMidBodyIsNotReusedHalfRead) {
  using World = TypeParam;
  std::promise<bool> client_closed;
  std::atomic<int> request_number{0};
  typename World::Server server([&](auto& connection, const auto&) {
    if (request_number++ == 0) {
      connection.send(kChunkedHead);
      connection.send_chunk("data: 첫 조각\n\n");
      if constexpr (World::kHandsOverAChunkOnceTheNextBegins) {
        connection.send_chunk("data: 둘째 조각\n\n");
      }
      // The rest never comes: only closing the connection ends this call.
      client_closed.set_value(
          World::close_seen_by_service(connection, "15\r\ndata: 셋째 조각\n\n\r\n"));
      return false;
    }
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    return true;
  });
  auto transport = World::make_transport();
  auto dropped = std::make_shared<ExchangeRecorder>();
  transport->post(World::request(server.url("/v1/chat/completions")), dropped);
  ASSERT_TRUE(dropped->wait_for_pieces(1));
  dropped->wanted = false;
  transport->look_again();
  auto closed = client_closed.get_future();
  ASSERT_EQ(closed.wait_for(kTransportBound + 1s), std::future_status::ready);
  EXPECT_TRUE(closed.get());
  const std::size_t pieces = dropped->pieces().size();
  if constexpr (!World::kHandsOverAChunkOnceTheNextBegins) {
    EXPECT_EQ(pieces, 1u);
  }

  auto next = std::make_shared<ExchangeRecorder>();
  transport->post(World::request(server.url("/v1/chat/completions")), next);
  ASSERT_TRUE(next->wait_for_ending());
  EXPECT_EQ(next->ending(), "end");
  EXPECT_EQ(next->body(), "ok");
  EXPECT_EQ(server.connections_accepted(), 2);
  std::vector<std::string> heard{"head 200"};
  heard.resize(1 + pieces, "body");
  EXPECT_EQ(dropped->events(), heard);
  EXPECT_EQ(dropped->pieces().size(), pieces);
  EXPECT_EQ(dropped->ending(), "");
}

// Looking again while every call is still wanted disturbs none of them, and a wanted
// connection stays in the cache for the next call, whichever framing the body has.
TYPED_TEST_P(HttpTransportContract, LookingAgainLeavesWantedExchangesAndTheirConnectionsAlone) {
  using World = TypeParam;
  for (const bool chunked : {true, false}) {
    SCOPED_TRACE(chunked ? "chunked" : "with a length");
    typename World::Server server([&](auto& connection, const auto&) {
      // Three parts 100 ms apart, so the look happens while the body is under way even where
      // the transport hands a piece over only once the next begins (WinHTTP): with two, the
      // second part's arrival delivered the first and ended the call before the look reached
      // it, on a loaded machine.
      if (chunked) {
        connection.send(kChunkedHead);
        connection.send_chunk("한 ");
      } else {
        connection.send("HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n한 ");
      }
      for (const std::string_view part : {"조", "각"}) {
        std::this_thread::sleep_for(100ms);
        if (chunked) {
          connection.send_chunk(part);
        } else {
          connection.send(part);
        }
      }
      if (chunked) connection.send("0\r\n\r\n");
      return true;
    });
    auto transport = World::make_transport();
    for (int call = 0; call < 3; ++call) {
      auto recorder = std::make_shared<ExchangeRecorder>();
      transport->post(World::request(server.url("/v1/chat/completions")), recorder);
      ASSERT_TRUE(recorder->wait_for_pieces(1));
      transport->look_again();
      ASSERT_TRUE(recorder->wait_until_asked());
      ASSERT_TRUE(recorder->wait_for_ending());
      EXPECT_EQ(recorder->body(), "한 조각");
      EXPECT_EQ(recorder->ending(), "end");
    }
    EXPECT_EQ(server.connections_accepted(), 1);
  }
}

REGISTER_TYPED_TEST_SUITE_P(HttpTransportContract, FetchesAModelListWithGetAndNoBody,
                            SendsNoOtherMethod,
                            LookingAgainDropsAnUnwantedExchangeAndClosesItsConnection,
                            AnExchangeDroppedMidBodyIsNotReusedHalfRead,
                            LookingAgainLeavesWantedExchangesAndTheirConnectionsAlone);

}  // namespace corvane::testing
