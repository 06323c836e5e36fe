/*
 * Turns a model server's failures into the errors shown to the user. direct_refusal starts from an
 * HTTP status and a body, direct_error_in_answer from an error inside a stream that had begun
 * well; both pick a code and a sentence of ours, then append the server's cleaned-up message. The
 * connection check uses the same cleaning.
 */
#include "rewrite/direct_errors.hpp"

#include "core/text.hpp"
#include "core/utf8.hpp"
#include "rewrite/messages.hpp"
#include "rewrite/status_text.hpp"

namespace corvane {
namespace {

// A server's message is a sentence or two; a page of HTML or a stack trace is cut here.
constexpr std::size_t kMaxShownScalars = 200;

bool names_the_model(const ServerSaid& said, std::string_view model) {
  if (said.code == "model_not_found" || said.type == "model_not_found") return true;
  // The empty test is needed because find reports an empty string at position 0 of any message.
  return !model.empty() && said.message.find(model) != std::string::npos;
}

// A null said means the body held no readable error. A message of nothing but white space cleans
// to an empty string, and then no empty parentheses are added.
std::string with_server_words(std::string_view ours, const ServerSaid* said) {
  std::string message(ours);
  if (said != nullptr) {
    const std::string shown = shown_server_message(said->message);
    if (!shown.empty()) message.append(" (").append(shown).append(")");
  }
  return message;
}

ServerError make(std::string_view code, std::string message) {
  return ServerError{std::string(code), std::move(message)};
}

ServerError model_not_found(std::string_view model, const ServerSaid* said) {
  std::string ours(rewrite_messages::kModelNotFoundPrefix);
  ours += model;
  return make(rewrite_codes::kModelNotFound, with_server_words(ours, said));
}

}  // namespace

std::string shown_server_message(std::string_view message) {
  // rest is a view into this copy, so it has to live as long as the loop.
  const std::string text = sanitize_utf8(message);
  std::string shown;
  std::size_t scalars = 0;
  bool space_pending = false;
  std::string_view rest = text;
  while (!rest.empty()) {
    const DecodedScalar scalar = decode_utf8_scalar(rest);
    const char32_t c = scalar.value;
    const std::string_view bytes = rest.substr(0, scalar.length);
    rest.remove_prefix(scalar.length);
    // Line breaks, tabs and other controls become one space between words; the direction
    // overrides could make the words read as something else.
    if (c < 0x20 || (c >= 0x7F && c < 0xA0) || is_white_space(c) || (c >= 0x202A && c <= 0x202E) ||
        (c >= 0x2066 && c <= 0x2069)) {
      // Only noted here and written before the next visible character, so a run at either end
      // leaves nothing: "  a\r\n\tb  " becomes "a b".
      space_pending = !shown.empty();
      continue;
    }
    if (scalars == kMaxShownScalars) {
      shown += "…";
      break;
    }
    if (space_pending) {
      shown += ' ';
      ++scalars;
      space_pending = false;
    }
    shown += bytes;
    ++scalars;
  }
  return shown;
}

ServerError direct_refusal(int status, std::string_view body, std::string_view model) {
  ServerSaid said;
  // Points at said when the body held an error and is null otherwise; the model test below relies
  // on that to leave an unread said alone.
  const ServerSaid* words = read_server_error(body, said) ? &said : nullptr;
  // Comes before the model test, so a rejected key is reported as such even when the message names
  // the model.
  if (status == 401 || status == 403) {
    return make(rewrite_codes::kInvalidKey, with_server_words(rewrite_messages::kInvalidKey, words));
  }
  // A 404 counts without a readable body; the sentence then has just our prefix and the model's
  // name.
  if (status == 404 || (words != nullptr && names_the_model(said, model))) {
    return model_not_found(model, words);
  }
  if (status == 429) {
    return make(rewrite_codes::kRateLimited,
                with_server_words(rewrite_messages::kRateLimited, words));
  }
  return make(rewrite_codes::kServer, with_server_words(server_error_message(status), words));
}

ServerError direct_error_in_answer(const ServerSaid& said, std::string_view model) {
  if (names_the_model(said, model)) return model_not_found(model, &said);
  // No HTTP status can help here, as the answer began as a success, so the error's own code and
  // type decide.
  if (said.code == "rate_limit_exceeded" || said.type == "rate_limit_error") {
    return make(rewrite_codes::kRateLimited,
                with_server_words(rewrite_messages::kRateLimited, &said));
  }
  return make(rewrite_codes::kServer, with_server_words(rewrite_messages::kErrorInAnswer, &said));
}

}  // namespace corvane
