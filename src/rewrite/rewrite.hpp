// The rewrite command: one exchange with the rewrite service per call, streamed piece by piece
// to the calling page, silenced when a newer call or the hiding of the popup advances
// `generation`.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace corvane {

class SettingsStore;

struct RewriteArgs {
  std::string text;
  std::string preset;
  std::optional<std::string> note;
  bool regenerate = false;
};

struct ServerError {
  std::string code;
  std::string message;
};

struct RewriteState {
  std::shared_ptr<HttpTransport> http_client;
  std::atomic<std::uint64_t> generation{0};
};

// The trimmed invite code, or nothing when none is usable (absent, not a string, blank).
std::optional<std::string> look_up_invite_code(const SettingsStore* store);

// Sends one piece to the page; an error text when the channel cannot take it.
using ChunkSink = std::function<std::expected<void, std::string>(std::string_view piece)>;
using RewriteDone = std::function<void(std::expected<void, ServerError> outcome)>;

// Starts one call and returns at once; on_chunk and on_done run on the rewrite runtime's thread
// (on_done may also run on the calling thread when nothing is sent). on_done runs exactly once.
// look_up_code runs after `generation` has been advanced, as the call's second step.
void start_rewrite(RewriteState& state, std::function<std::optional<std::string>()> look_up_code,
                   RewriteArgs args, ChunkSink on_chunk, RewriteDone on_done);

}  // namespace corvane
