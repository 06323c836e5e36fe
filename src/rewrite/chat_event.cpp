#include "rewrite/chat_event.hpp"

#include <nlohmann/json.hpp>

namespace corvane {
namespace {

using nlohmann::json;

std::string text_of(const json& value) {
  if (value.is_string()) return value.get<std::string>();
  if (value.is_number_integer()) return std::to_string(value.get<long long>());
  return {};
}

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
  event.kind = ChatEvent::Kind::Nothing;
  event.text.clear();
  event.finished = false;
  std::string_view trimmed = data;
  while (!trimmed.empty() && (trimmed.back() == ' ' || trimmed.back() == '\t')) {
    trimmed.remove_suffix(1);
  }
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
  const auto choices = chunk.find("choices");
  if (choices == chunk.end() || !choices->is_array() || choices->empty()) return;
  const json& choice = choices->front();
  if (!choice.is_object()) return;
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

}  // namespace corvane
