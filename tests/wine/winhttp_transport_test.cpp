// The WinHTTP transport against a real HTTP server on loopback. The server waits for the client
// to report a piece before it sends the next one, so a transport that held pieces back would
// stall these tests instead of passing them slowly.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <future>
#include <memory>
#include <mutex>
#include <set>
#include <thread>

#include "loopback_server.hpp"
#include "platform/desktop.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/winhttp_headers.hpp"
#include "under_wine.hpp"

namespace corvane::win {
namespace {

using namespace std::chrono_literals;
using testing::LoopbackServer;
using testing::ReceivedRequest;
using testing::ServerConnection;

// Generous: only a broken transport ever waits this long.
constexpr auto kBound = 5s;

class Recorder final : public HttpExchange {
 public:
  bool abandon_on_head = false;
  std::size_t abandon_after_pieces = 0;  // 0: never

  bool on_head(int status) override {
    std::lock_guard lock(mutex_);
    note_thread();
    status_ = status;
    changed_.notify_all();
    return !abandon_on_head;
  }
  bool on_body(std::string_view bytes) override {
    std::lock_guard lock(mutex_);
    note_thread();
    pieces_.emplace_back(bytes);
    changed_.notify_all();
    return abandon_after_pieces == 0 || pieces_.size() < abandon_after_pieces;
  }
  void on_end() override { finish("end"); }
  void on_connect_failure(const std::string& detail) override { finish("connect: " + detail); }
  void on_stream_failure(const std::string& detail) override { finish("stream: " + detail); }

  bool wait_for_pieces(std::size_t count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return pieces_.size() >= count; });
  }
  bool wait_for_ending() {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, kBound, [&] { return !ending_.empty(); });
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
  std::size_t threads_seen() {
    std::lock_guard lock(mutex_);
    return threads_.size();
  }

 private:
  void finish(std::string ending) {
    std::lock_guard lock(mutex_);
    note_thread();
    ending_ = std::move(ending);
    changed_.notify_all();
  }
  void note_thread() { threads_.insert(std::this_thread::get_id()); }

  std::mutex mutex_;
  std::condition_variable changed_;
  int status_ = -1;
  std::vector<std::string> pieces_;
  std::string ending_;
  std::set<std::thread::id> threads_;
};

std::shared_ptr<HttpTransport> transport() {
  auto created = create_http_transport();
  if (!created) ADD_FAILURE() << created.error();
  return created ? *created : nullptr;
}

HttpRequest rewrite_request(const std::string& url) {
  return HttpRequest{url,
                     {{"Authorization", "Bearer code-123"}, {"Content-Type", "application/json"}},
                     R"({"text":"안녕","preset":"report","note":null})"};
}

constexpr std::string_view kChunkedHead =
    "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
    "Transfer-Encoding: chunked\r\n\r\n";

TEST(WinHttpTransport, DeliversEachPieceAsItArrives) {
  const std::vector<std::string> pieces{"첫 조각, ", "둘째 조각, ", "마지막"};
  std::size_t length = 0;
  for (const std::string& piece : pieces) length += piece.size();
  auto recorder = std::make_shared<Recorder>();
  ReceivedRequest seen;
  bool held_back = false;
  LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest& request) {
    seen = request;
    connection.send(
        "HTTP/1.1 200 OK\r\nContent-Type: text/plain; charset=utf-8\r\n"
        "Content-Length: " +
        std::to_string(length) + "\r\n\r\n");
    for (std::size_t i = 0; i < pieces.size(); ++i) {
      connection.send(pieces[i]);
      if (!recorder->wait_for_pieces(i + 1)) held_back = true;
    }
    return true;
  });
  auto http = transport();
  http->post(rewrite_request(server.url("/api/rewrite")), recorder);

  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_FALSE(held_back);
  EXPECT_EQ(recorder->status(), 200);
  EXPECT_EQ(recorder->pieces(), pieces);
  EXPECT_EQ(recorder->ending(), "end");
  EXPECT_EQ(recorder->threads_seen(), 1u);

  EXPECT_TRUE(seen.head.starts_with("POST /api/rewrite HTTP/1.1\r\n")) << seen.head;
  EXPECT_NE(seen.head.find("\r\nAuthorization: Bearer code-123"), std::string::npos);
  EXPECT_NE(seen.head.find("\r\nContent-Type: application/json"), std::string::npos);
  EXPECT_NE(seen.head.find("\r\nAccept: */*"), std::string::npos);
  EXPECT_EQ(seen.body, R"({"text":"안녕","preset":"report","note":null})");
}

// A chunked body, the framing streaming services use. Not in lock step with the client: Wine's
// WinHTTP reads the next chunk's size line before it completes a read, so it hands over each
// chunk only once the next one has begun (Windows does not wait).
TEST(WinHttpTransport, StreamsAChunkedBody) {
  auto recorder = std::make_shared<Recorder>();
  LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest&) {
    connection.send(kChunkedHead);
    for (const char* piece : {"첫 조각, ", "둘째 조각, ", "마지막"}) {
      connection.send_chunk(piece);
      std::this_thread::sleep_for(50ms);  // separate pieces on the wire, as a service writes
    }
    connection.send("0\r\n\r\n");
    return true;
  });
  auto http = transport();
  http->post(rewrite_request(server.url("/api/rewrite")), recorder);

  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_EQ(recorder->status(), 200);
  EXPECT_GE(recorder->pieces().size(), 2u);
  EXPECT_EQ(recorder->body(), "첫 조각, 둘째 조각, 마지막");
  EXPECT_EQ(recorder->ending(), "end");
}

TEST(WinHttpTransport, HandsOverAHangulSyllableSplitAcrossPieces) {
  // "안녕 가요": the syllable 가 (EA B0 80) is cut after its first byte.
  const std::string first = "안녕 \xEA";
  const std::string second = "\xB0\x80요";
  auto recorder = std::make_shared<Recorder>();
  LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest&) {
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: " +
                    std::to_string(first.size() + second.size()) + "\r\n\r\n");
    connection.send(first);
    recorder->wait_for_pieces(1);
    connection.send(second);
    return true;
  });
  transport()->post(rewrite_request(server.url("/api/rewrite")), recorder);

  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_EQ(recorder->pieces(), (std::vector<std::string>{first, second}));
  EXPECT_EQ(recorder->body(), "안녕 가요");
  EXPECT_EQ(recorder->ending(), "end");
}

TEST(WinHttpTransport, ReadsAnErrorBodyWhole) {
  const std::string body = R"({"code":"invalid_code","message":"초대 코드가 올바르지 않아요."})";
  auto recorder = std::make_shared<Recorder>();
  LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest&) {
    connection.send(
        "HTTP/1.1 401 Unauthorized\r\nContent-Type: application/json\r\n"
        "Content-Length: " +
        std::to_string(body.size()) + "\r\n\r\n" + body);
    return true;
  });
  transport()->post(rewrite_request(server.url("/api/rewrite")), recorder);

  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_EQ(recorder->status(), 401);
  EXPECT_EQ(recorder->body(), body);
  EXPECT_EQ(recorder->ending(), "end");
}

TEST(WinHttpTransport, ReportsAConnectionCutMidBodyAsAStreamFailure) {
  struct Case {
    const char* name;
    std::string head;
    std::string first_piece;  // sent as is, then the server closes the connection
    bool piece_is_delivered_first;
    // Wine's WinHTTP ends a chunked body cut before its last chunk as if it were complete;
    // the framing is hidden from us, so only Windows itself can report it.
    bool wine_reports_it = true;
  };
  const Case cases[] = {
      {"announced length not reached", "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", "앞부분",
       true},
      // Wine holds a chunk back until the next size line (see StreamsAChunkedBody), so the
      // server cannot wait for it here.
      {"chunked body without its last chunk", std::string(kChunkedHead), "3\r\nabc\r\n", false,
       false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.wine_reports_it && testing::running_under_wine()) continue;
    auto recorder = std::make_shared<Recorder>();
    LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest&) {
      connection.send(c.head + c.first_piece);
      if (c.piece_is_delivered_first) recorder->wait_for_pieces(1);
      return false;  // close the connection
    });
    transport()->post(rewrite_request(server.url("/api/rewrite")), recorder);

    ASSERT_TRUE(recorder->wait_for_ending());
    EXPECT_EQ(recorder->status(), 200);
    if (c.piece_is_delivered_first) EXPECT_EQ(recorder->pieces().size(), 1u);
    EXPECT_TRUE(recorder->ending().starts_with("stream: ")) << recorder->ending();
  }
}

TEST(WinHttpTransport, ReportsAConnectFailureWithoutAHead) {
  // A port that was just free: nobody listens there.
  int closed_port = 0;
  {
    LoopbackServer gone([](ServerConnection&, const ReceivedRequest&) { return false; });
    closed_port = gone.port();
  }
  const std::string cases[] = {
      "http://127.0.0.1:" + std::to_string(closed_port) + "/api/rewrite",
      "/api/rewrite",
      "ftp://127.0.0.1/api/rewrite",
      "",
  };
  auto http = transport();
  for (const std::string& url : cases) {
    SCOPED_TRACE(url);
    auto recorder = std::make_shared<Recorder>();
    http->post(rewrite_request(url), recorder);
    ASSERT_TRUE(recorder->wait_for_ending());
    EXPECT_TRUE(recorder->ending().starts_with("connect: ")) << recorder->ending();
    EXPECT_EQ(recorder->status(), -1);
  }
}

// The invite code may be any text (bytes from 0x80 up): the service compares bytes, so they
// must go out as the code's UTF-8, as the Linux build sends them.
TEST(WinHttpTransport, SendsAHangulHeaderValueAsItsUtf8BytesUnchanged) {
  auto recorder = std::make_shared<Recorder>();
  ReceivedRequest seen;
  LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest& request) {
    seen = request;
    connection.send("HTTP/1.1 204 No Content\r\n\r\n");
    return true;
  });
  HttpRequest request = rewrite_request(server.url("/api/rewrite"));
  const std::string code = "초대-코드-가나다-é";
  request.headers[0].second = "Bearer " + code;
  transport()->post(request, recorder);
  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_NE(seen.head.find("\r\nAuthorization: Bearer " + code + "\r\n"), std::string::npos)
      << seen.head;
}

// Each system's WinHTTP turns the units it is given into bytes its own way; the units chosen
// must come out as the same UTF-8 bytes on both.
TEST(WinHttpHeaders, TheUnitsGivenComeOutAsTheUtf8BytesOnEachKindOfWinHttp) {
  const std::string text = "Authorization: Bearer 가é\x7f";
  // What Windows writes: each unit's low byte.
  std::string narrowed;
  for (const wchar_t unit : win::header_units(text, win::HeaderWire::NarrowsEachUnit)) {
    EXPECT_LE(unit, 0xFF);
    narrowed.push_back(static_cast<char>(unit & 0xFF));
  }
  EXPECT_EQ(narrowed, text);
  // What Wine writes: the units' UTF-8.
  EXPECT_EQ(win::from_wide(win::header_units(text, win::HeaderWire::EncodesUtf8)), text);
  // Told apart by what only a Wine prefix holds, not by the detection's own test.
  HKEY key = nullptr;
  const bool wine_prefix =
      RegOpenKeyExW(HKEY_CURRENT_USER, L"Software\\Wine", 0, KEY_READ, &key) == ERROR_SUCCESS;
  if (key != nullptr) RegCloseKey(key);
  EXPECT_EQ(win::running_under_wine(), wine_prefix);
  EXPECT_EQ(win::system_header_wire(),
            wine_prefix ? win::HeaderWire::EncodesUtf8 : win::HeaderWire::NarrowsEachUnit);
}

TEST(WinHttpTransport, RefusesAHeaderValueWithALineBreak) {
  auto recorder = std::make_shared<Recorder>();
  bool requested = false;
  LoopbackServer server([&](ServerConnection&, const ReceivedRequest&) {
    requested = true;
    return false;
  });
  HttpRequest request = rewrite_request(server.url("/api/rewrite"));
  request.headers[0].second = "Bearer code\nX-Injected: 1";
  transport()->post(request, recorder);
  ASSERT_TRUE(recorder->wait_for_ending());
  EXPECT_TRUE(recorder->ending().starts_with("connect: ")) << recorder->ending();
  EXPECT_FALSE(requested);
}

TEST(WinHttpTransport, AbandonedCallGetsNothingMoreAndClosesTheConnection) {
  for (bool at_head : {true, false}) {
    SCOPED_TRACE(at_head ? "abandoned at the head" : "abandoned at the first piece");
    auto recorder = std::make_shared<Recorder>();
    recorder->abandon_on_head = at_head;
    recorder->abandon_after_pieces = 1;
    std::promise<bool> client_closed;
    LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest&) {
      connection.send(kChunkedHead);
      connection.send_chunk("버려질 ");
      connection.send_chunk("조각");
      // The rest of the body is never sent: only closing the connection ends this call.
      client_closed.set_value(connection.wait_for_client_close(kBound));
      return false;
    });
    transport()->post(rewrite_request(server.url("/api/rewrite")), recorder);

    EXPECT_TRUE(client_closed.get_future().get());
    std::this_thread::sleep_for(200ms);  // lets any stray report arrive before we look
    EXPECT_EQ(recorder->status(), 200);
    EXPECT_EQ(recorder->pieces().size(), at_head ? 0u : 1u);
    EXPECT_EQ(recorder->ending(), "");
  }
}

TEST(WinHttpTransport, ReusesOneConnectionAcrossCalls) {
  LoopbackServer server([&](ServerConnection& connection, const ReceivedRequest&) {
    connection.send("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    return true;
  });
  auto http = transport();
  for (int call = 0; call < 3; ++call) {
    auto recorder = std::make_shared<Recorder>();
    http->post(rewrite_request(server.url("/api/rewrite")), recorder);
    ASSERT_TRUE(recorder->wait_for_ending());
    EXPECT_EQ(recorder->body(), "ok");
  }
  EXPECT_EQ(server.connections_accepted(), 1);
}

}  // namespace
}  // namespace corvane::win
