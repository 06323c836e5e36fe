// The event-stream decoder and the chat stream reader against one whole-stream read: whatever
// the bytes and wherever the transport cuts them, the events are exactly those of the whole
// stream, the text is the same, each piece's text is whole UTF-8, and the answer ends the same
// way (complete, failed with the same error, or cut off).
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "fuzz_input.hpp"
#include "rewrite/answer_reader.hpp"
#include "rewrite/sse_decoder.hpp"

namespace {

using namespace corvane;

struct Decoded {
  std::vector<std::string> events;
  SseDecoder::Status status = SseDecoder::Status::Reading;
};

Decoded decode(const std::vector<std::string_view>& pieces, std::size_t bound) {
  SseDecoder decoder(bound);
  Decoded out;
  for (const auto piece : pieces) {
    out.status = decoder.feed_to(piece, [&](std::string_view data) {
      if (!is_valid_utf8(data)) __builtin_trap();
      out.events.emplace_back(data);
      return true;
    });
  }
  return out;
}

struct Answer {
  std::string text;
  bool complete = false;
  std::string failure;  // code and message; empty for success
};

Answer read(const std::vector<std::string_view>& pieces) {
  auto reader = make_chat_reader("model");
  Answer answer;
  for (const auto piece : pieces) {
    std::string text;
    auto step = reader->read(piece, text);
    if (!is_valid_utf8(text)) __builtin_trap();
    answer.text += text;
    if (!step) {
      answer.failure = step.error().code + ": " + step.error().message;
      return answer;
    }
    if (reader->complete()) {
      answer.complete = true;
      return answer;
    }
  }
  std::string text;
  auto ending = reader->end(text);
  answer.text += text;
  if (!ending) answer.failure = ending.error().code + ": " + ending.error().message;
  return answer;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::size_t cut_count = 1 + input.byte() % 8;
  const auto cuts = input.lengths(cut_count, 17);
  // A small bound, so lines and events past it are reached too.
  const std::size_t bound = 16 + std::size_t{input.byte()} * 16;
  const std::string_view stream = input.rest();
  const std::vector<std::string_view> pieces = fuzz::cut(stream, cuts);

  const Decoded whole = decode({stream}, bound);
  const Decoded cut = decode(pieces, bound);
  if (cut.events != whole.events || cut.status != whole.status) __builtin_trap();

  const Answer whole_answer = read({stream});
  const Answer cut_answer = read(pieces);
  if (cut_answer.text != whole_answer.text || cut_answer.complete != whole_answer.complete ||
      cut_answer.failure != whole_answer.failure) {
    __builtin_trap();
  }
  return 0;
}
