// Decoding throughput on large pieces of Korean text (the goal is memory speed, >= 1 GB/s),
// with Latin and mixed text for comparison.
#include <time.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <vector>

#include "rewrite/piece_decoder.hpp"

namespace {

// The machine the figures come from is shared; CPU time of this thread is the fair measure,
// wall time is printed beside it.
double thread_cpu_seconds() {
  timespec now{};
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
  return static_cast<double>(now.tv_sec) + static_cast<double>(now.tv_nsec) / 1e9;
}

std::string repeat_to(std::string_view unit, std::size_t size) {
  std::string text;
  text.reserve(size + unit.size());
  while (text.size() < size) text += unit;
  return text;
}

void measure(const char* name, const std::string& body, std::size_t piece_size) {
  corvane::PieceDecoder decoder;
  std::string out;
  out.reserve(piece_size + 8);
  std::size_t delivered = 0;
  // Several passes so one run covers at least a second of work on a fast machine.
  constexpr int kPasses = 8;
  const auto start = std::chrono::steady_clock::now();
  const double cpu_start = thread_cpu_seconds();
  for (int pass = 0; pass < kPasses; ++pass) {
    for (std::size_t at = 0; at < body.size(); at += piece_size) {
      out.clear();
      decoder.decode(std::string_view(body).substr(at, piece_size), out);
      delivered += out.size();
    }
  }
  out.clear();
  decoder.finish(out);
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  const double cpu_seconds = thread_cpu_seconds() - cpu_start;
  const double bytes = static_cast<double>(body.size()) * kPasses;
  std::printf("%-26s piece %8zu B: %6.2f GB/s per CPU second, %6.2f GB/s wall (%zu B out)\n", name,
              piece_size, bytes / cpu_seconds / 1e9, bytes / seconds / 1e9, delivered);
}

}  // namespace

int main() {
  constexpr std::size_t kBodySize = 64u << 20;  // 64 MiB: well past the caches
  const std::string hangul = repeat_to("가나다라마바사아자차카타파하한국어문장입니다", kBodySize);
  const std::string mixed = repeat_to("Q3 매출 자료 공유함. 👍 확인 부탁드립니다. ", kBodySize);
  const std::string latin = repeat_to("The quick brown fox jumps over the lazy dog. ", kBodySize);
  for (std::size_t piece : {std::size_t{16} << 10, std::size_t{1} << 20}) {
    measure("hangul", hangul, piece);
    measure("mixed hangul/latin/emoji", mixed, piece);
    measure("latin", latin, piece);
  }
  // Pieces that cut a syllable every time (odd size against three-byte characters).
  measure("hangul, cut syllables", hangul, 16001);
  return 0;
}
