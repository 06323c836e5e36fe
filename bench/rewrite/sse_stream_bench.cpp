// The direct connection's decoding beside the service's: throughput (MB/s of body bytes) and the
// cost of one piece, on a chat-completions stream as a model server writes it (one event per
// token, a few Korean syllables each) and on the same text as the service sends it (raw UTF-8).
#include <time.h>

#include <cstdio>
#include <string>
#include <vector>

#include "rewrite/answer_reader.hpp"
#include "rewrite/piece_decoder.hpp"
#include "rewrite/sse_decoder.hpp"

namespace {

// The machine is shared; CPU time of this thread is the fair measure.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

const char* const kWords[] = {"보고", "드립", "니다", ". ",  "내일 ", "회의는 ", "3시",  "로 ",
                              "옮겨", "졌습", "니다", "\\n", "확인 ", "부탁",    "드려", "요."};

// One event as OpenAI's servers write it (ids and fields of the real thing, same length).
std::string event_for(const char* token) {
  return std::string(
             R"(data: {"id":"chatcmpl-9x8Yc2QmZ","object":"chat.completion.chunk","created":1767225600,"model":"gpt-4o-mini-2024-07-18","system_fingerprint":"fp_0ba0d124f1","choices":[{"index":0,"delta":{"content":")") +
         token + R"("},"logprobs":null,"finish_reason":null}]})" + "\n\n";
}

struct Stream {
  std::vector<std::string> events;  // one piece per event, as a local server flushes them
  std::string whole;
  std::string text;  // the same answer as the service would send it
};

Stream make_stream(std::size_t tokens) {
  Stream stream;
  for (std::size_t i = 0; i < tokens; ++i) {
    const char* token = kWords[i % (sizeof(kWords) / sizeof(kWords[0]))];
    stream.events.push_back(event_for(token));
    stream.whole += stream.events.back();
    stream.text += std::string(token) == "\\n" ? "\n" : token;
  }
  stream.whole += "data: [DONE]\n\n";
  return stream;
}

std::vector<std::string> cut(const std::string& whole, std::size_t size) {
  std::vector<std::string> pieces;
  for (std::size_t at = 0; at < whole.size(); at += size) pieces.push_back(whole.substr(at, size));
  return pieces;
}

struct Figures {
  double mb_per_s;
  double ns_per_piece;
};

template <typename Run>
Figures measure(std::size_t bytes, std::size_t pieces, int passes, Run&& run) {
  const double start = thread_cpu_seconds();
  for (int i = 0; i < passes; ++i) run();
  const double seconds = thread_cpu_seconds() - start;
  return {static_cast<double>(bytes) * passes / seconds / 1e6,
          seconds * 1e9 / (static_cast<double>(pieces) * passes)};
}

Figures run_sse(const std::vector<std::string>& pieces, std::size_t bytes, int passes) {
  std::size_t events = 0;
  auto figures = measure(bytes, pieces.size(), passes, [&] {
    corvane::SseDecoder decoder;
    for (const auto& piece : pieces) {
      decoder.feed_to(piece, [&](std::string_view) {
        ++events;
        return true;
      });
    }
  });
  if (events == 0) std::puts("no events?");
  return figures;
}

Figures run_chat(const std::vector<std::string>& pieces, std::size_t bytes, int passes,
                 const std::string& expected) {
  bool same = true;
  auto figures = measure(bytes, pieces.size(), passes, [&] {
    auto reader = corvane::make_chat_reader("gpt-4o-mini");
    std::string all;
    std::string text;
    for (const auto& piece : pieces) {
      text.clear();
      (void)reader->read(piece, text);
      all += text;
    }
    same = same && all == expected;
  });
  if (!same) std::puts("chat reader: text differs from the answer!");
  return figures;
}

Figures run_service(const std::vector<std::string>& pieces, std::size_t bytes, int passes) {
  std::string text;
  return measure(bytes, pieces.size(), passes, [&] {
    corvane::PieceDecoder decoder;
    for (const auto& piece : pieces) {
      text.clear();
      decoder.decode(piece, text);
    }
  });
}

void print(const char* what, Figures f) {
  std::printf("  %-44s %9.1f MB/s   %8.1f ns per piece\n", what, f.mb_per_s, f.ns_per_piece);
}

}  // namespace

int main() {
  constexpr std::size_t kTokens = 20000;  // a long answer: ~5 MB of events
  constexpr int kPasses = 10;
  const Stream stream = make_stream(kTokens);
  const std::size_t event_bytes = stream.whole.size();
  std::printf("stream: %zu events, %zu bytes of events, %zu bytes of text (%.0f bytes a token)\n",
              kTokens, event_bytes, stream.text.size(),
              static_cast<double>(stream.text.size()) / kTokens);

  std::puts("one piece per event (a local server flushing every token):");
  print("event-stream decoder alone", run_sse(stream.events, event_bytes, kPasses));
  print("chat reader (events + JSON + think filter)",
        run_chat(stream.events, event_bytes, kPasses, stream.text));
  std::vector<std::string> token_pieces;
  for (std::size_t i = 0; i < kTokens; ++i) {
    const char* token = kWords[i % (sizeof(kWords) / sizeof(kWords[0]))];
    token_pieces.emplace_back(std::string(token) == "\\n" ? "\n" : token);
  }
  print("service decoder, the same tokens as raw text",
        run_service(token_pieces, stream.text.size(), kPasses));

  std::puts("16 KiB pieces (a fast server, or a slow reader catching up):");
  const auto big = cut(stream.whole, 16 * 1024);
  print("event-stream decoder alone", run_sse(big, event_bytes, kPasses));
  print("chat reader (events + JSON + think filter)",
        run_chat(big, event_bytes, kPasses, stream.text));
  print("service decoder on the event bytes", run_service(big, event_bytes, kPasses));

  std::puts("pieces cut every 7 bytes (worst case: every line split):");
  const auto small = cut(stream.whole, 7);
  print("event-stream decoder alone", run_sse(small, event_bytes, 2));
  print("chat reader (events + JSON + think filter)", run_chat(small, event_bytes, 2, stream.text));
  return 0;
}
