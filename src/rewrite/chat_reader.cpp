/*
 * Turns the bytes of a streamed chat answer into text. A piece goes to the SSE decoder, which
 * hands event data back through on_event while feed runs. Text deltas pass through the think
 * filter into the caller's string; an error or an end mark is kept in a member instead, and read,
 * complete and end look at those members afterwards.
 */
#include "rewrite/answer_reader.hpp"
#include "rewrite/chat_event.hpp"
#include "rewrite/direct_errors.hpp"
#include "rewrite/messages.hpp"
#include "rewrite/sse_decoder.hpp"
#include "rewrite/think_filter.hpp"

namespace corvane {
namespace {

class ChatReader final : public AnswerReader, private SseDecoder::Handler {
 public:
  explicit ChatReader(std::string model) : model_(std::move(model)) {}

  std::expected<void, ServerError> read(std::string_view piece, std::string& text) override {
    // on_event has no parameter for the output, so it writes through this pointer, which is set
    // only while feed runs.
    text_ = &text;
    const SseDecoder::Status status = events_.feed(piece, *this);
    text_ = nullptr;
    // Tested before the decoder's status, so an error the server reported wins over a too-long
    // event.
    if (failure_) return std::unexpected(std::move(*failure_));
    if (status == SseDecoder::Status::TooLong) {
      return std::unexpected(ServerError{std::string(rewrite_codes::kServer),
                                         std::string(rewrite_messages::kEventTooLong)});
    }
    return {};
  }

  bool complete() const override { return done_; }

  std::expected<void, ServerError> end(std::string&) override {
    // Some servers close the stream after the last chunk without "[DONE]"; the finish_reason
    // says the answer was whole all the same.
    if (done_ || finished_) return {};
    return std::unexpected(ServerError{std::string(rewrite_codes::kNetwork),
                                       std::string(rewrite_messages::kStreamBroken)});
  }

  ServerError refusal(int status, std::string_view body) const override {
    return direct_refusal(status, body, model_);
  }

 private:
  bool on_event(std::string_view data) override {
    read_chat_event(data, event_);
    switch (event_.kind) {
      case ChatEvent::Kind::Nothing: break;
      case ChatEvent::Kind::Text: think_.take(event_.text, *text_); break;
      case ChatEvent::Kind::Done: done_ = true; return false;
      case ChatEvent::Kind::Error:
        failure_ = direct_error_in_answer(event_.error, model_);
        return false;
    }
    // Sticky, because a usage chunk may follow the one with the finish_reason and must not undo
    // it. Nothing events get here too: the closing chunk may name a reason and carry no text.
    finished_ = finished_ || event_.finished;
    return true;
  }

  const std::string model_;
  SseDecoder events_;
  ThinkFilter think_;
  ChatEvent event_;  // reused for every event: no allocation per event once warm
  std::string* text_ = nullptr;
  bool done_ = false;
  bool finished_ = false;
  std::optional<ServerError> failure_;
};

}  // namespace

std::unique_ptr<AnswerReader> make_chat_reader(std::string model) {
  return std::make_unique<ChatReader>(std::move(model));
}

}  // namespace corvane
