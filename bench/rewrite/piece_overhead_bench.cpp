// Per-piece overhead from the socket to the page callback: a loopback server writes 10,000
// one-byte chunks, each only after the previous one reached the callback, and the time from the
// server's write to the callback is taken for every piece. The goal is under 20 µs.
// With the argument "direct" the server is a model server instead: each piece is one
// chat-completions event carrying one character, decoded by the direct connection's reader.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include <httplib.h>

#include "platform/linux/net/curl_transport.hpp"
#include "rewrite/rewrite.hpp"

namespace {

using Clock = std::chrono::steady_clock;
constexpr int kPieces = 10000;

}  // namespace

std::string event_for_piece() {
  return R"(data: {"id":"chatcmpl-1","object":"chat.completion.chunk","created":1767225600,"model":"m","choices":[{"index":0,"delta":{"content":"a"},"finish_reason":null}]})"
         "\n\n";
}

int main(int argc, char** argv) {
  const bool direct = argc > 1 && std::string_view(argv[1]) == "direct";
  const std::string event = event_for_piece();
  std::vector<Clock::time_point> written(kPieces);
  std::vector<Clock::time_point> received(kPieces);
  std::atomic<int> delivered{0};

  httplib::Server server;
  server.Post(direct ? "/v1/chat/completions" : "/api/rewrite",
              [&](const httplib::Request&, httplib::Response& response) {
                response.set_chunked_content_provider(
                    "text/plain", [&, index = 0](std::size_t, httplib::DataSink& sink) mutable {
                      if (index == kPieces) {
                        if (direct) sink.write("data: [DONE]\n\n", 14);
                        sink.done();
                        return true;
                      }
                      // One piece in flight at a time, so each write is read as a piece of its
                      // own.
                      while (delivered.load(std::memory_order_acquire) < index) {
                        std::this_thread::yield();
                      }
                      written[index] = Clock::now();
                      ++index;
                      return direct ? sink.write(event.data(), event.size()) : sink.write("a", 1);
                    });
              });
  const int port = server.bind_to_any_port("127.0.0.1");
  std::thread listener([&] { server.listen_after_bind(); });
  while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(1));
  setenv("CORVANE_SERVER_URL", ("http://127.0.0.1:" + std::to_string(port)).c_str(), 1);

  corvane::RewriteState state;
  state.http_client = *corvane::create_http_transport();
  std::promise<bool> done;
  int chunks = 0;
  const auto start = Clock::now();
  const std::string base_url = "http://127.0.0.1:" + std::to_string(port);
  corvane::start_rewrite_to(
      state,
      [&] {
        if (!direct) return corvane::RewriteRoute{corvane::Connection{}, "bench"};
        return corvane::RewriteRoute{
            corvane::Connection{corvane::ConnectionKind::OpenAi, base_url + "/v1", "m"},
            std::nullopt};
      },
      corvane::RewriteArgs{"x", "peer", std::nullopt, false},
      [&](std::string_view piece) -> std::expected<void, std::string> {
        // A piece may carry more than one byte if two writes were coalesced; count them all.
        for (std::size_t i = 0; i < piece.size(); ++i) {
          const int index = delivered.load(std::memory_order_relaxed);
          received[index] = Clock::now();
          delivered.store(index + 1, std::memory_order_release);
        }
        ++chunks;
        return {};
      },
      [&](std::expected<void, corvane::ServerError> outcome) {
        done.set_value(outcome.has_value());
      });
  const bool ok = done.get_future().get();
  const double total_us = std::chrono::duration<double, std::micro>(Clock::now() - start).count();

  std::vector<double> latency(kPieces);
  for (int i = 0; i < kPieces; ++i) {
    latency[i] = std::chrono::duration<double, std::micro>(received[i] - written[i]).count();
  }
  std::sort(latency.begin(), latency.end());
  double sum = 0;
  for (double l : latency) sum += l;
  std::printf("%s: %d pieces, %d callbacks, call %s\n",
              direct ? "direct (events)" : "service (bytes)", kPieces, chunks,
              ok ? "succeeded" : "FAILED");
  std::printf("write -> callback: mean %.1f us, median %.1f us, p90 %.1f us, p99 %.1f us\n",
              sum / kPieces, latency[kPieces / 2], latency[kPieces * 9 / 10],
              latency[kPieces * 99 / 100]);
  std::printf("whole exchange: %.0f us, %.1f us per piece round trip\n", total_us,
              total_us / kPieces);
  state.http_client.reset();
  server.stop();
  listener.join();
  return ok ? 0 : 1;
}
