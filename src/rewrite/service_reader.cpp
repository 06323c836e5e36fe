/*
 * Passes the service's answer through as plain text, mending broken UTF-8 across pieces, and turns
 * a refused call into a ServerError.
 */
#include "rewrite/answer_reader.hpp"
#include "rewrite/error_body.hpp"
#include "rewrite/messages.hpp"
#include "rewrite/piece_decoder.hpp"
#include "rewrite/status_text.hpp"

namespace corvane {
namespace {

class ServiceReader final : public AnswerReader {
 public:
  std::expected<void, ServerError> read(std::string_view piece, std::string& text) override {
    decoder_.decode(piece, text);
    return {};
  }
  // Plain text carries no end mark, so the answer is whole only at end().
  bool complete() const override { return false; }
  std::expected<void, ServerError> end(std::string& text) override {
    decoder_.finish(text);
    return {};
  }
  ServerError refusal(int status, std::string_view body) const override {
    // RewriteCall passes an empty body for one cut off or too long, which leaves the status
    // message.
    if (auto service_error = parse_service_error(body)) return std::move(*service_error);
    return ServerError{std::string(rewrite_codes::kServer), server_error_message(status)};
  }

 private:
  PieceDecoder decoder_;
};

}  // namespace

std::unique_ptr<AnswerReader> make_service_reader() { return std::make_unique<ServiceReader>(); }

}  // namespace corvane
