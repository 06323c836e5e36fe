// The rewrite command: one exchange per call, with the rewrite service or with a model server of
// the user's own, streamed piece by piece to the calling page, silenced when a newer call or the
// hiding of the popup advances `generation`.
#pragma once

#include <atomic>
#include <cstdint>
#include <expected>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "platform/http_transport.hpp"
#include "rewrite/connection.hpp"

namespace corvane {

class Secrets;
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

// Lets the calls in flight report to whoever started them until close(). The transport may
// outlive that (its runtime ends after the application is gone; WinHTTP's exchanges run on until
// the process exits), so every report from it passes this gate first.
class RewriteGate {
 public:
  // Runs report unless the gate is closed; false when it did not run.
  template <typename Report>
  bool pass(Report&& report) {
    // Held while the report runs, so close() returns only once none is running. A plain mutex:
    // reports come from the one runtime thread, close() from the UI thread once.
    std::lock_guard lock(mutex_);
    if (closed_) return false;
    report();
    return true;
  }
  // No report runs after this returns. Never call it from inside a report.
  void close() {
    std::lock_guard lock(mutex_);
    closed_ = true;
  }

 private:
  std::mutex mutex_;
  bool closed_ = false;
};

struct RewriteState {
  std::shared_ptr<HttpTransport> http_client;
  std::atomic<std::uint64_t> generation{0};
  // Shared with every call in flight. Close it (abandon_calls) before anything the calls report
  // to (the page sender, the responders) is destroyed.
  std::shared_ptr<RewriteGate> gate = std::make_shared<RewriteGate>();

  RewriteState() = default;
  ~RewriteState() { abandon_calls(); }
  RewriteState(const RewriteState&) = delete;
  RewriteState& operator=(const RewriteState&) = delete;

  // One line for the diagnostics log per call (the kind of connection it used); empty: none.
  // Never given text, keys or prompts.
  std::function<void(std::string_view line)> log_line;

  // Every call in flight is abandoned: the transport hears so at its next report, and nothing
  // reaches on_chunk or on_done any more; a report running now has ended when this returns.
  void abandon_calls() { gate->close(); }

  // Silences every call in flight and has the transport drop their exchanges at once instead
  // of at their next piece. Returns the new value. Any thread.
  std::uint64_t advance_generation() {
    const std::uint64_t now = generation.fetch_add(1) + 1;
    if (http_client) http_client->look_again();
    return now;
  }
};

// The trimmed invite code, or nothing when none is usable (none stored, blank, or the secrets
// not loaded yet). Wherever it is kept, the secrets' keeper knows; this never blocks.
std::optional<std::string> look_up_invite_code(const Secrets* secrets);
// CORVANE_API_KEY when it is set (even to nothing: then no key), else the stored key; trimmed.
std::optional<std::string> look_up_api_key(const Secrets* secrets);

// Where one call goes, and with which secret: the invite code for the service, the API key (if
// any) for a direct connection.
struct RewriteRoute {
  Connection connection;
  std::optional<std::string> secret;
};
// The route the stored settings give under the administrator's policy, with the secret the
// keeper holds for it.
RewriteRoute route_from_settings(const SettingsStore* store, const Secrets* secrets,
                                 ConnectionPolicy policy);

// Sends one piece to the page; an error text when the channel cannot take it.
using ChunkSink = std::function<std::expected<void, std::string>(std::string_view piece)>;
using RewriteDone = std::function<void(std::expected<void, ServerError> outcome)>;

// Starts one call and returns at once; on_chunk and on_done run on the rewrite runtime's thread
// (on_done may also run on the calling thread when nothing is sent). on_done runs exactly once.
// route runs after `generation` has been advanced, as the call's second step.
void start_rewrite_to(RewriteState& state, std::function<RewriteRoute()> route, RewriteArgs args,
                      ChunkSink on_chunk, RewriteDone on_done);

// The same to the service, with look_up_code as its route.
void start_rewrite(RewriteState& state, std::function<std::optional<std::string>()> look_up_code,
                   RewriteArgs args, ChunkSink on_chunk, RewriteDone on_done);

}  // namespace corvane
