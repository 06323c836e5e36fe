// Throughput of the text helpers on a large Korean text with some Latin, emoji and spaces,
// the shape of what the grab and the paste count and trim.
#include <chrono>
#include <cstdio>
#include <string>

#include "core/text.hpp"

namespace {

template <typename Work>
void measure(const char* name, std::size_t bytes, Work work) {
  // Enough rounds that one run takes a noticeable fraction of a second on a busy machine.
  constexpr int kRounds = 20;
  std::size_t sink = 0;
  const auto start = std::chrono::steady_clock::now();
  for (int round = 0; round < kRounds; ++round) sink += work();
  const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - start;
  const double gb_per_s = static_cast<double>(bytes) * kRounds / elapsed.count() / 1e9;
  std::printf("%-28s %8.2f GB/s  (checksum %zu)\n", name, gb_per_s, sink);
}

}  // namespace

int main() {
  std::string text;
  const std::string line = "안녕하세요, 팀장님. 내일 회의 자료 공유드립니다 😀 thanks\n";
  while (text.size() < 4U * 1024 * 1024) text += line;
  const std::string padded = "\u3000 " + text + " \u3000\n";

  measure("count_scalar_values", text.size(), [&] { return corvane::count_scalar_values(text); });
  measure("is_valid_utf8", text.size(), [&] { return std::size_t{corvane::is_valid_utf8(text)}; });
  measure("utf8_to_utf16", text.size(), [&] { return corvane::utf8_to_utf16(text).size(); });
  const std::u16string wide = corvane::utf8_to_utf16(text);
  measure("utf16_to_utf8", wide.size() * 2, [&] { return corvane::utf16_to_utf8(wide).size(); });
  measure("trim_white_space", padded.size(),
          [&] { return corvane::trim_white_space(padded).size(); });
  measure("sanitize_utf8", text.size(), [&] { return corvane::sanitize_utf8(text).size(); });
  return 0;
}
