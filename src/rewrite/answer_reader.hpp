// What differs between the two kinds of exchange once the request is sent: how a successful
// body becomes text, and how a refusal becomes a ServerError. Everything else (the generation
// check, the page's channel, the bounds) is the rewrite command's, shared by both.
#pragma once

#include <expected>
#include <memory>
#include <string>
#include <string_view>

#include "rewrite/rewrite.hpp"

namespace corvane {

class AnswerReader {
 public:
  virtual ~AnswerReader() = default;
  // Appends the text one piece of a successful body carries. An error ends the call: the server
  // said so inside its answer, or the answer cannot be read.
  virtual std::expected<void, ServerError> read(std::string_view piece, std::string& text) = 0;
  // The answer said it is whole; the call ends with success before the body's end.
  virtual bool complete() const = 0;
  // The body ended: any last text, or why the answer is not whole.
  virtual std::expected<void, ServerError> end(std::string& text) = 0;
  // A status outside 200-299 and its whole body.
  virtual ServerError refusal(int status, std::string_view body) const = 0;
};

// The service: raw UTF-8 text, the service's error body.
std::unique_ptr<AnswerReader> make_service_reader();
// A chat-completions event stream from a model server serving `model`.
std::unique_ptr<AnswerReader> make_chat_reader(std::string model);

}  // namespace corvane
