// The stub as an OpenAI-compatible model server, so the direct connection can be tried and
// tested without a model: GET /v1/models lists its models, POST /v1/chat/completions answers
// with the same rule-based rewrite as the service routes, streamed as Server-Sent Events the
// way such servers stream (a role-only first delta, content deltas, a finish_reason, a usage
// chunk with no choices, then "data: [DONE]"), or as one JSON answer when "stream" is false.
#pragma once

#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include <httplib.h>

namespace corvane::stub {

struct OpenAiOptions {
  std::vector<std::string> models{"stub-polite"};
  std::optional<std::string> api_key;      // when set, every /v1 call must carry it as a bearer
  bool think = false;                      // answers open with a <think>…</think> block
  std::size_t piece_characters = 3;        // characters per content delta
  std::chrono::milliseconds delay{30};     // before each event
  std::chrono::milliseconds stall{60000};  // "[[stall]]": how long the head is held back
};

// Adds the /v1 routes to the server, and GET /stub/last-chat for tests: the last chat request's
// body, whether it carried an authorization header, and how many have come.
void add_openai_routes(httplib::Server& server, const OpenAiOptions& options);

// What the stub decides from a chat request's system prompt: the peer register (해요체) when
// the prompt asks for it alone, the formal one (합니다) otherwise.
std::string preset_for_system_prompt(const std::string& system_prompt);
// Whether the request asks for a fresh wording (a high temperature, or "다른 표현" asked for).
bool asks_for_another_version(const std::string& system_prompt, double temperature);

}  // namespace corvane::stub
