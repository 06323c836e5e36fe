// The rewrite command against any answer a service can give: a status, a body cut into any
// pieces, then the end, a broken stream or a call superseded part way. The outcome is the one
// the protocol gives (the decoded text for a success, the body's own error or the server error
// with the status text otherwise), the page gets exactly the whole-body decode of what it was
// sent, and the call ends exactly once.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

#include <nlohmann/json.hpp>

#include "core/text.hpp"
#include "fuzz_input.hpp"
#include "rewrite/error_body.hpp"
#include "rewrite/messages.hpp"
#include "rewrite/piece_decoder.hpp"
#include "rewrite/rewrite.hpp"
#include "rewrite/status_text.hpp"

namespace {

using namespace corvane;

enum class Ending : std::uint8_t { End, StreamFailure, ConnectFailure };

struct Script {
  int status = 200;
  Ending ending = Ending::End;
  std::size_t supersede_before = SIZE_MAX;  // piece index before which the call is superseded
  std::vector<std::string_view> pieces;
};

// Plays the script the moment the call posts, on the calling thread, as a transport would on
// its runtime thread.
class ScriptedTransport final : public HttpTransport {
 public:
  ScriptedTransport(RewriteState& state, const Script& script) : state_(state), script_(script) {}
  void post(HttpRequest, std::shared_ptr<HttpExchange> exchange) override {
    if (script_.ending == Ending::ConnectFailure) {
      exchange->on_connect_failure("refused");
      return;
    }
    if (!exchange->on_head(script_.status)) return;
    for (std::size_t i = 0; i < script_.pieces.size(); ++i) {
      if (i == script_.supersede_before) state_.generation.fetch_add(1);
      if (script_.pieces[i].empty()) continue;  // the transport's contract: non-empty pieces
      if (!exchange->on_body(script_.pieces[i])) {
        abandoned_ = true;
        return;
      }
    }
    if (script_.pieces.size() == script_.supersede_before) state_.generation.fetch_add(1);
    if (script_.ending == Ending::End)
      exchange->on_end();
    else
      exchange->on_stream_failure("reset");
  }
  bool abandoned_ = false;

 private:
  RewriteState& state_;
  const Script& script_;
};

bool same(const ServerError& a, const ServerError& b) {
  return a.code == b.code && a.message == b.message;
}

ServerError server_error(int status) { return {"server", server_error_message(status)}; }

// The service error a body gives by a plain document parse, where that parse can tell: a
// document keeps only the last of two equal names, so a body naming a member twice (in any
// spelling) is left to the event reader alone.
void check_error_body(std::string_view body, const std::optional<ServerError>& parsed) {
  const auto document = nlohmann::json::parse(body, nullptr, false);
  if (parsed) {
    if (!document.is_object()) __builtin_trap();
    if (document.value("error", nlohmann::json()) != parsed->code) __builtin_trap();
    if (document.value("message", nlohmann::json()) != parsed->message) __builtin_trap();
    return;
  }
  if (!document.is_object() || body.find('\\') != std::string_view::npos) return;
  auto occurrences = [&](std::string_view name) {
    std::size_t count = 0;
    for (auto at = body.find(name); at != std::string_view::npos; at = body.find(name, at + 1))
      ++count;
    return count;
  };
  if (occurrences("\"error\"") != 1 || occurrences("\"message\"") != 1) return;
  const auto error = document.find("error");
  const auto message = document.find("message");
  if (error != document.end() && error->is_string() && message != document.end() &&
      message->is_string())
    __builtin_trap();  // a valid error body the reader refused
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  Script script;
  // Mostly real statuses (100–599), now and then anything an int can hold.
  const std::uint16_t raw_status = input.u16();
  script.status =
      (raw_status & 0x8000) ? static_cast<std::int16_t>(raw_status) : 100 + raw_status % 500;
  script.ending = static_cast<Ending>(input.byte() % 3);
  const std::uint8_t supersede = input.byte();
  const auto cuts = input.lengths(1 + input.byte() % 6, 17);
  const std::string_view body = input.rest();
  script.pieces = fuzz::cut(body, cuts);
  if (supersede < 64) script.supersede_before = supersede % (script.pieces.size() + 1);

  RewriteState state;
  auto transport = std::make_shared<ScriptedTransport>(state, script);
  state.http_client = transport;
  std::string shown;
  int done_calls = 0;
  std::expected<void, ServerError> outcome;
  start_rewrite(
      state, [] { return std::optional<std::string>("code"); },
      RewriteArgs{"text", "report", std::nullopt, false},
      [&](std::string_view piece) -> std::expected<void, std::string> {
        if (done_calls != 0 || piece.empty()) __builtin_trap();
        shown.append(piece);
        return {};
      },
      [&](std::expected<void, ServerError> result) {
        ++done_calls;
        outcome = std::move(result);
      });
  if (done_calls != 1) __builtin_trap();

  const bool success = script.status >= 200 && script.status <= 299;
  if (script.ending == Ending::ConnectFailure) {
    if (outcome || outcome.error().code != "network" ||
        outcome.error().message != rewrite_messages::kCannotConnect || !shown.empty())
      __builtin_trap();
    return 0;
  }
  if (!success) {
    if (!shown.empty()) __builtin_trap();  // an error body never reaches the page
    const auto parsed = parse_service_error(body);
    check_error_body(body, parsed);
    const ServerError expected =
        script.ending == Ending::End && parsed ? *parsed : server_error(script.status);
    if (outcome || !same(outcome.error(), expected)) __builtin_trap();
    return 0;
  }
  // A success: the page sees the decode of the pieces before the supersede point, the whole
  // body (its cut-off tail included) only when the call ran to its end.
  std::string delivered_bytes;
  const std::size_t stop = std::min(script.supersede_before, script.pieces.size());
  for (std::size_t i = 0; i < stop; ++i) delivered_bytes.append(script.pieces[i]);
  PieceDecoder reference;
  std::string expected;
  reference.decode(delivered_bytes, expected);
  const bool superseded = script.supersede_before <= script.pieces.size();
  if (!superseded && script.ending == Ending::End) {
    reference.finish(expected);
    if (expected != sanitize_utf8(body)) __builtin_trap();
  }
  if (shown != expected) __builtin_trap();
  const bool broken = !superseded && script.ending == Ending::StreamFailure;
  if (broken ? (outcome || outcome.error().code != "network" ||
                outcome.error().message != rewrite_messages::kStreamBroken)
             : !outcome)
    __builtin_trap();
  return 0;
}
