/*
 * Answers chat requests in the OpenAI wire format from fixed text rules instead of a model. A chat
 * request is first recorded for tests, then checked for key, shape and model name, and only then
 * reduced to a system prompt, which picks the register, and the last user text, which is
 * rewritten. The finished answer leaves either as one JSON object or as a list of events built in
 * full beforehand and sent one at a time. Handlers run on the server's worker threads, so the
 * recorded request sits behind a mutex and the id counter is atomic.
 */
#include "openai_mode.hpp"

#include <algorithm>
#include <atomic>
#include <ctime>
#include <memory>
#include <mutex>
#include <thread>

#include <nlohmann/json.hpp>

#include "polite_rules.hpp"

namespace corvane::stub {
namespace {

using Json = nlohmann::ordered_json;

// The reasoning a thinking model writes before its answer; never meant for the user.
constexpr const char* kThinking =
    "<think>\n사용자가 보낸 문장을 받는 사람에게 맞는 정중한 말투로 바꿔야 한다. 이름과 숫자는 "
    "그대로 둔다.\n</think>\n\n";

// The param field is present in every error, as JSON null when the caller names none. This only
// fills in the response, so the caller must return right after it.
void answer_error(httplib::Response& response, int status, const std::string& message,
                  const char* type, const char* code, const char* param = nullptr) {
  Json error;
  error["message"] = message;
  error["type"] = type;
  error["param"] = param == nullptr ? Json(nullptr) : Json(param);
  error["code"] = code;
  Json body;
  body["error"] = std::move(error);
  response.status = status;
  response.set_content(body.dump(), "application/json");
}

// On false the 401 is already written, so the caller only has to return. The whole header is
// compared, including the case of "Bearer " and its single space.
bool key_accepted(const OpenAiOptions& options, const httplib::Request& request,
                  httplib::Response& response) {
  if (!options.api_key) return true;
  if (request.get_header_value("authorization") == "Bearer " + *options.api_key) return true;
  answer_error(response, 401, "Incorrect API key provided.", "invalid_request_error",
               "invalid_api_key");
  return false;
}

// A message's text: a plain string, or the text parts of a list of parts.
std::string text_of(const Json& content) {
  if (content.is_string()) return content.get<std::string>();
  std::string text;
  if (!content.is_array()) return text;
  for (const Json& part : content) {
    // The order of these tests matters: value() throws on anything but an object, and reading a
    // missing key of a const object is undefined. Parts of other types are skipped.
    if (part.is_object() && part.value("type", "") == "text" && part.contains("text") &&
        part["text"].is_string()) {
      text += part["text"].get<std::string>();
    }
  }
  return text;
}

// Splits UTF-8 text into pieces of `count` characters, never inside one: each piece must be a
// valid JSON string on its own.
std::vector<std::string> pieces_of(const std::string& text, std::size_t count) {
  std::vector<std::string> pieces;
  std::string piece;
  std::size_t characters = 0;
  for (const char byte : text) {
    // UTF-8 continuation bytes have the form 10xxxxxx. 하 is ED 95 98: ED masks to C0 and starts a
    // character, while 95 and 98 mask to 80 and belong to it.
    const bool starts_character = (static_cast<unsigned char>(byte) & 0xC0) != 0x80;
    // A full piece is closed only when the next character begins, so the last character's
    // continuation bytes still join it. With count 3, the 15 bytes of 안녕하세요 become pieces of 9 and
    // 6 bytes. The count must be at least 1.
    if (starts_character && characters == count) {
      pieces.push_back(std::move(piece));
      piece.clear();
      characters = 0;
    }
    if (starts_character) ++characters;
    piece.push_back(byte);
  }
  if (!piece.empty()) pieces.push_back(std::move(piece));
  return pieces;
}

// The blank line ends the event. dump() without indentation escapes line breaks inside strings, so
// the data stays on one line as the framing needs.
std::string event(const Json& data) { return "data: " + data.dump() + "\n\n"; }

struct Completion {
  std::string id;
  std::string model;
  std::int64_t created = 0;

  // Every chunk of one answer repeats the same id, creation time and model. finish_reason stays
  // null until the closing chunk passes "stop".
  Json chunk(Json delta, Json finish_reason = nullptr) const {
    Json choice;
    choice["index"] = 0;
    choice["delta"] = std::move(delta);
    choice["finish_reason"] = std::move(finish_reason);
    Json data;
    data["id"] = id;
    data["object"] = "chat.completion.chunk";
    data["created"] = created;
    data["model"] = model;
    data["choices"] = Json::array({std::move(choice)});
    return data;
  }
};

Json usage(std::size_t prompt_bytes, std::size_t answer_bytes) {
  // A rough count in the shape servers report; nothing reads it but a decoder that must skip it.
  Json counts;
  counts["prompt_tokens"] = prompt_bytes / 3;
  counts["completion_tokens"] = answer_bytes / 3;
  // Adds the two rounded counts so the total matches its parts: 100 and 50 bytes give 33 + 16 =
  // 49, where 150 / 3 would give 50.
  counts["total_tokens"] = prompt_bytes / 3 + answer_bytes / 3;
  return counts;
}

// The last chat request taken, for tests that check what the client sent: its body and
// whether it carried a key (never the key itself).
struct LastChat {
  // Guards the fields below; hold it for reading as well as writing, so that body, flag and count
  // come from the same request.
  std::mutex mutex;
  std::string body;
  bool had_authorization = false;
  unsigned count = 0;
};
LastChat& last_chat() {
  static LastChat last;
  return last;
}

bool has_marker(const std::string& text, const char* marker) {
  return text.find(marker) != std::string::npos;
}

void serve_models(const OpenAiOptions& options, const httplib::Request& request,
                  httplib::Response& response) {
  if (!key_accepted(options, request, response)) return;
  Json data = Json::array();
  for (const std::string& model : options.models) {
    Json entry;
    entry["id"] = model;
    entry["object"] = "model";
    entry["created"] = 1700000000;
    entry["owned_by"] = "rewrite-stub";
    data.push_back(std::move(entry));
  }
  Json body;
  body["object"] = "list";
  body["data"] = std::move(data);
  response.set_content(body.dump(), "application/json");
}

void serve_chat(const OpenAiOptions& options, const httplib::Request& request,
                httplib::Response& response) {
  {
    // Recorded before any check, so refused and malformed requests count too. The lock ends with
    // this block; held longer, one stalled answer would block other chats and the test route.
    LastChat& last = last_chat();
    std::lock_guard lock(last.mutex);
    last.body = request.body;
    last.had_authorization = request.has_header("authorization");
    ++last.count;
  }
  if (!key_accepted(options, request, response)) return;
  // With exceptions off, a body that is not JSON yields a discarded value, which fails is_object()
  // and gets the 400 below.
  const Json body = Json::parse(request.body, nullptr, /*allow_exceptions=*/false);
  if (!body.is_object() || !body.contains("model") || !body["model"].is_string() ||
      !body.contains("messages") || !body["messages"].is_array()) {
    answer_error(response, 400, "The request needs a model and a list of messages.",
                 "invalid_request_error", "invalid_request");
    return;
  }
  const std::string model = body["model"].get<std::string>();
  if (std::find(options.models.begin(), options.models.end(), model) == options.models.end()) {
    answer_error(response, 404, "The model '" + model + "' does not exist.",
                 "invalid_request_error", "model_not_found", "model");
    return;
  }
  std::string system_prompt;
  std::string text;
  for (const Json& message : body["messages"]) {
    if (!message.is_object() || !message.contains("content")) continue;
    const std::string role = message.value("role", "");
    // Several system messages are joined with nothing between them, while each user message
    // replaces the one before. Other roles are ignored.
    if (role == "system") system_prompt += text_of(message["content"]);
    if (role == "user") text = text_of(message["content"]);  // the last one is the text
  }

  // Markers are looked for in the last user text only. Both error markers come before the stall,
  // so a text holding both is refused at once.
  if (has_marker(text, "[[429]]")) {
    answer_error(response, 429, "Rate limit reached for requests.", "requests", "rate_limited");
    return;
  }
  if (has_marker(text, "[[500]]")) {
    answer_error(response, 500, "The server had an error while processing your request.",
                 "server_error", "server_error");
    return;
  }
  if (has_marker(text, "[[stall]]")) {
    // The head waits: a service that takes the call and says nothing, as long as it likes.
    std::this_thread::sleep_for(options.stall);
  }

  const double temperature = body.contains("temperature") && body["temperature"].is_number()
                                 ? body["temperature"].get<double>()
                                 : 0.0;
  // A missing or non-numeric temperature has become 0.0 by now, so only the prompt's wording can
  // then ask for another version.
  const std::string answer = make_polite(text, preset_for_system_prompt(system_prompt),
                                         asks_for_another_version(system_prompt, temperature));
  static std::atomic<unsigned> next_id{1};
  Completion completion{"chatcmpl-stub-" + std::to_string(next_id++), model,
                        static_cast<std::int64_t>(std::time(nullptr))};
  // The thinking block is cut into deltas like the answer, so its tags arrive split: with three
  // characters per piece, "<th" and then "ink".
  const std::string content = (options.think ? std::string(kThinking) : std::string()) + answer;

  // Streaming has to be asked for. The break and error-event markers are handled further down and
  // do not affect this whole answer.
  if (!body.value("stream", false)) {
    Json message;
    message["role"] = "assistant";
    message["content"] = content;
    Json choice;
    choice["index"] = 0;
    choice["message"] = std::move(message);
    choice["finish_reason"] = "stop";
    Json whole;
    whole["id"] = completion.id;
    whole["object"] = "chat.completion";
    whole["created"] = completion.created;
    whole["model"] = model;
    whole["choices"] = Json::array({std::move(choice)});
    whole["usage"] = usage(request.body.size(), content.size());
    response.set_content(whole.dump(), "application/json");
    return;
  }

  // Shared ownership, because the provider below runs after this function has returned.
  auto events = std::make_shared<std::vector<std::string>>();
  events->push_back(event(completion.chunk(Json{{"role", "assistant"}})));
  const std::vector<std::string> pieces = pieces_of(content, options.piece_characters);
  // A scripted break: half the answer, then the connection drops without an end.
  const bool breaks = has_marker(text, "[[break]]");
  // Rounds down: 7 pieces send 3, and a single piece sends none, leaving just the role event.
  const std::size_t sent = breaks ? pieces.size() / 2 : pieces.size();
  for (std::size_t i = 0; i < sent; ++i) {
    events->push_back(event(completion.chunk(Json{{"content", pieces[i]}})));
  }
  // The error takes the place of the finish chunk, the usage and "[DONE]", after the content
  // already queued. Combined with a break, it follows half the content and the connection still
  // drops.
  if (has_marker(text, "[[error-event]]")) {
    Json error;
    error["error"] = {{"message", "The model stopped: the context is too long."},
                      {"type", "invalid_request_error"},
                      {"code", "context_length_exceeded"}};
    events->push_back(event(error));
  } else if (!breaks) {
    events->push_back(event(completion.chunk(Json::object(), "stop")));
    Json tail;
    tail["id"] = completion.id;
    tail["object"] = "chat.completion.chunk";
    tail["created"] = completion.created;
    tail["model"] = model;
    tail["choices"] = Json::array();
    tail["usage"] = usage(request.body.size(), content.size());
    events->push_back(event(tail));
    events->push_back("data: [DONE]\n\n");
  }

  response.status = 200;
  response.set_header("Cache-Control", "no-cache");
  // The offset the library passes counts bytes, not events, so the position is kept here. It is
  // behind a pointer so that copies of the lambda share it and its const call operator can advance
  // it.
  auto next = std::make_shared<std::size_t>(0);
  const auto delay = options.delay;
  response.set_chunked_content_provider(
      "text/event-stream", [events, next, delay, breaks](std::size_t, httplib::DataSink& sink) {
        // The library calls this repeatedly, and each call sends one event. done() ends the
        // chunked body properly; returning false abandons it.
        if (*next >= events->size()) {
          if (breaks) return false;  // drops the connection without the last chunk
          sink.done();
          return true;
        }
        if (delay.count() > 0) std::this_thread::sleep_for(delay);
        const std::string& data = (*events)[(*next)++];
        return sink.write(data.data(), data.size());
      });
}

}  // namespace

std::string preset_for_system_prompt(const std::string& system_prompt) {
  // The register is read from the prompt's "말투:" line when it has one (the rest may name
  // other registers, in rules or examples): 해요체 alone is the peer register; 합쇼체, also
  // when offered beside 해요체, is the formal one.
  std::string_view register_text = system_prompt;
  if (const auto at = system_prompt.find("말투:"); at != std::string::npos) {
    // The view is made before substr, since std::string::substr would return a temporary and leave
    // register_text dangling. For "말투: 해요체" followed by a line naming 합쇼체, the cut at the line
    // break keeps only the first line, so the result is "peer". If no line break follows, find
    // gives npos and the rest is kept.
    register_text = std::string_view(system_prompt).substr(at);
    register_text = register_text.substr(0, register_text.find('\n'));
  }
  const bool peer = register_text.find("해요체") != std::string_view::npos &&
                    register_text.find("합쇼체") == std::string_view::npos;
  return peer ? "peer" : "report";
}

bool asks_for_another_version(const std::string& system_prompt, double temperature) {
  // Clients ask for a fresh wording by sampling more freely, in words, or both.
  return temperature >= 0.7 || system_prompt.find("다른 표현") != std::string::npos;
}

// The handlers keep a reference to options, so it must outlive the server and should not change
// while requests are served.
void add_openai_routes(httplib::Server& server, const OpenAiOptions& options) {
  server.Get("/v1/models",
             [&options](const httplib::Request& request, httplib::Response& response) {
               serve_models(options, request, response);
             });
  // Needs no key, even when one is set for the other routes. Before the first chat it reports
  // count 0 and an empty body.
  server.Get("/stub/last-chat", [](const httplib::Request&, httplib::Response& response) {
    LastChat& last = last_chat();
    std::lock_guard lock(last.mutex);
    Json seen;
    seen["count"] = last.count;
    seen["authorization"] = last.had_authorization;
    seen["body"] = last.body;
    response.set_content(seen.dump(), "application/json");
  });
  server.Post("/v1/chat/completions",
              [&options](const httplib::Request& request, httplib::Response& response) {
                serve_chat(options, request, response);
              });
}

}  // namespace corvane::stub
