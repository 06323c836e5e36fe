// A hundred calls in flight at once, several rounds in a row: every call streams its whole
// answer, and the resident memory after each round should stay flat (nothing is assembled,
// nothing leaks per call).
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include <unistd.h>

#include "call_recorder.hpp"
#include "loopback_server.hpp"
#include "platform/linux/net/curl_transport.hpp"
#include "rewrite/rewrite.hpp"

namespace {

long resident_kib() {
  std::ifstream statm("/proc/self/statm");
  long pages_total = 0;
  long pages_resident = 0;
  statm >> pages_total >> pages_resident;
  return pages_resident * (sysconf(_SC_PAGESIZE) / 1024);
}

constexpr int kCalls = 100;
constexpr int kRounds = 5;
constexpr int kPiecesPerAnswer = 200;
const std::string kPiece = "동시에 여러 답을 받아도 메모리는 그대로입니다. ";  // ~70 bytes

}  // namespace

int main() {
  corvane::testing::LoopbackServer server;
  setenv("CORVANE_SERVER_URL", server.base_url().c_str(), 1);
  corvane::RewriteState state;
  state.http_client = *corvane::create_http_transport();

  std::printf("RSS before: %ld KiB\n", resident_kib());
  for (int round = 1; round <= kRounds; ++round) {
    const auto start = std::chrono::steady_clock::now();
    std::vector<std::unique_ptr<corvane::testing::CallRecorder>> calls;
    std::vector<std::shared_ptr<corvane::testing::BodyScript>> bodies;
    long peak = 0;
    // Each call gets its own generation, so only the newest would survive a supersede check;
    // the bench gives every call a private counter instead, to keep all hundred streaming.
    std::vector<std::unique_ptr<corvane::RewriteState>> states;
    for (int i = 0; i < kCalls; ++i) {
      bodies.push_back(server.answer_next(200));
      calls.push_back(std::make_unique<corvane::testing::CallRecorder>());
      states.push_back(std::make_unique<corvane::RewriteState>());
      states.back()->http_client = state.http_client;
      corvane::start_rewrite(
          *states.back(), [] { return std::optional<std::string>("bench"); },
          corvane::RewriteArgs{"x", "peer", std::nullopt, false}, calls.back()->sink(),
          calls.back()->done());
    }
    for (int piece = 0; piece < kPiecesPerAnswer; ++piece) {
      for (auto& body : bodies) body->push_piece(kPiece);
      if (piece == kPiecesPerAnswer / 2) peak = resident_kib();
    }
    for (auto& body : bodies) body->push(corvane::testing::EndBody{});
    int succeeded = 0;
    std::size_t bytes = 0;
    for (auto& call : calls) {
      if (call->wait_for_done().has_value()) ++succeeded;
      bytes += call->text().size();
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf(
        "round %d: %d/%d calls succeeded, %zu bytes, %.2f s, RSS mid-stream %ld KiB, "
        "after %ld KiB\n",
        round, succeeded, kCalls, bytes, seconds, peak, resident_kib());
  }
  state.http_client.reset();
  std::printf("RSS after: %ld KiB\n", resident_kib());
  return 0;
}
