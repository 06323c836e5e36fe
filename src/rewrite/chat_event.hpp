// One event of a chat-completions stream: the text it carries (choices[0].delta.content),
// whether it closes the answer (a finish_reason, or "[DONE]"), or the error it reports.
#pragma once

#include <string>
#include <string_view>

namespace corvane {

// An error as a model server words it: {"error": {"message", "type", "code"}} or
// {"error": "<text>"}; a numeric code is written in decimal.
struct ServerSaid {
  std::string message;
  std::string type;
  std::string code;
};

// Reads both error shapes from a JSON body; false when the body holds no error.
bool read_server_error(std::string_view body, ServerSaid& said);

struct ChatEvent {
  enum class Kind {
    Nothing,  // no text: a usage chunk, a role-only delta, content null, or not JSON at all
    Text,
    Done,   // data: [DONE]
    Error,  // the server ended the answer with an error
  };
  Kind kind = Kind::Nothing;
  std::string text;
  bool finished = false;  // the chunk named a finish_reason
  ServerSaid error;
};

// Reads one event's data into event (reusing its buffers).
void read_chat_event(std::string_view data, ChatEvent& event);

}  // namespace corvane
