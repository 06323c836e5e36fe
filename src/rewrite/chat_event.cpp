/*
 * Turns a chat server's JSON into a ChatEvent or a ServerSaid for the caller, for error bodies,
 * stream chunks and whole answers alike. Parsing does not throw: malformed text becomes a
 * discarded value that fails the type checks, and so ends as no event or no error. An error member
 * is looked for before any answer text. No state is kept between calls.
 */
#include "rewrite/chat_event.hpp"

#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using nlohmann::json;

// Strings pass through and integers become digits, so a code of 404 or "404" reads the same; other
// types give an empty string.
std::string text_of(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  return {};
}

// True means a non-null error member exists, even one of an unexpected type, which leaves said
// empty. On false, said is untouched.
bool read_error_member(const json& top, ServerSaid& said) {
  if (!top.is_object()) return false;
  const auto error = top.find("error");
  if (error == top.end() || error->is_null()) return false;
  said = {};
  if (error->is_string()) {
    said.message = error->get<std::string>();
  } else if (error->is_object()) {
    if (const auto m = error->find("message"); m != error->end()) said.message = text_of(*m);
    if (const auto t = error->find("type"); t != error->end()) said.type = text_of(*t);
    if (const auto c = error->find("code"); c != error->end()) said.code = text_of(*c);
  }
  return true;
}

// The first choice of a chat answer or chunk, when it is an object; servers send only one.
const json* first_choice(const json& top) {
  // The pointer returned refers into top, so top must outlive its use.
  const auto choices = top.find("choices");
  if (choices == top.end() || !choices->is_array() || choices->empty()) return nullptr;
  const json& choice = choices->front();
  return choice.is_object() ? &choice : nullptr;
}

// The error field is left as it was, so it counts only when kind is Error.
void clear(ChatEvent& event) {
  event.kind = ChatEvent::Kind::Nothing;
  event.text.clear();
  event.finished = false;
}

}  // namespace

bool read_server_error(std::string_view body, ServerSaid& said) {
  const json top = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (read_error_member(top, said)) return true;
  // Some servers (older vLLM) answer {"object": "error", "message": …} without the wrapper.
  if (top.is_object()) {
    if (const auto m = top.find("message"); m != top.end() && m->is_string()) {
      said = {};
      said.message = m->get<std::string>();
      return true;
    }
  }
  return false;
}

void read_chat_event(std::string_view data, ChatEvent& event) {
  clear(event);
  std::string_view trimmed = data;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) {
    trimmed.remove_suffix(1);
  }
  // The marker is not valid JSON, so it must be compared before parsing.
  if (trimmed == "[DONE]") {
    event.kind = ChatEvent::Kind::Done;
    return;
  }
  const json chunk = json::parse(data, nullptr, /*allow_exceptions=*/false);
  if (!chunk.is_object()) return;  // a keep-alive or something of the server's own: no text
  if (read_error_member(chunk, event.error)) {
    event.kind = ChatEvent::Kind::Error;
    return;
  }
  const json* found = first_choice(chunk);
  if (found == nullptr) return;
  const json& choice = *found;
  // Set apart from kind: a chunk with an empty delta and finish_reason "stop" gives Nothing with
  // finished true, so a caller must check both.
  if (const auto reason = choice.find("finish_reason"); reason != choice.end()) {
    event.finished = !reason->is_null();
  }
  const auto delta = choice.find("delta");
  if (delta == choice.end() || !delta->is_object()) return;
  // reasoning_content / reasoning are a model's thoughts: never shown.
  const auto content = delta->find("content");
  if (content == delta->end() || !content->is_string()) return;
  event.text = content->get<std::string>();
  if (!event.text.empty()) event.kind = ChatEvent::Kind::Text;
}

// Unlike a stream chunk, an empty content string still counts as Text here, and finished is set
// without consulting finish_reason. Content that is null or absent leaves Nothing, unfinished.
void read_whole_chat_answer(std::string_view body, ChatEvent& event) {
  clear(event);
  const json answer = json::parse(body, nullptr, /*allow_exceptions=*/false);
  if (read_error_member(answer, event.error)) {
    event.kind = ChatEvent::Kind::Error;
    return;
  }
  if (!answer.is_object()) return;
  const json* choice = first_choice(answer);
  if (choice == nullptr) return;
  const auto message = choice->find("message");
  if (message == choice->end() || !message->is_object()) return;
  const auto content = message->find("content");
  if (content == message->end() || !content->is_string()) return;
  event.kind = ChatEvent::Kind::Text;
  event.text = content->get<std::string>();
  event.finished = true;
}

}  // namespace corvane
