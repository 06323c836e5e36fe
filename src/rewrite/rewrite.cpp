#include "rewrite/rewrite.hpp"

#include <utility>

#include "core/settings_store.hpp"
#include "rewrite/answer_reader.hpp"
#include "rewrite/chat_request.hpp"
#include "rewrite/clear_text.hpp"
#include "rewrite/endpoint.hpp"
#include "rewrite/gated_exchange.hpp"
#include "rewrite/messages.hpp"
#include "rewrite/request.hpp"

namespace corvane {
namespace {

ServerError make_error(std::string_view code, std::string_view message) {
  return ServerError{std::string(code), std::string(message)};
}

// An error body is a sentence or two of JSON. Past this the answer cannot be an error body we
// would show, and reading on would let a hostile or broken server fill our memory.
constexpr std::size_t kMaxErrorBodyBytes = 1024 * 1024;

// After the answer said it is whole, what the server still sends (the end of the stream) is
// read so the connection can serve the next call; a server that goes on past this is cut off.
constexpr std::size_t kMaxBytesAfterComplete = 64 * 1024;

ServerError cannot_connect() {
  return make_error(rewrite_codes::kNetwork, rewrite_messages::kCannotConnect);
}

// One call's side of its exchange. The transport calls it from the runtime thread only, so its
// own fields need no guarding; `generation` is the one value it shares.
class RewriteCall final : public HttpExchange {
 public:
  RewriteCall(RewriteState& state, std::uint64_t own_generation,
              std::unique_ptr<AnswerReader> reader, ChunkSink on_chunk, RewriteDone on_done)
      : state_(state),
        own_generation_(own_generation),
        reader_(std::move(reader)),
        on_chunk_(std::move(on_chunk)),
        on_done_(std::move(on_done)) {}

  bool on_head(int status) override {
    status_ = status;
    streaming_ = status >= 200 && status <= 299;
    return true;
  }

  bool on_body(std::string_view bytes) override {
    if (ended()) {
      after_end_ += bytes.size();
      return after_end_ <= kMaxBytesAfterComplete;
    }
    if (!streaming_) {
      // An error body is read whole before it is parsed; it is small, and a superseded call
      // still reports it (the page drops answers it no longer waits for).
      if (bytes.size() > kMaxErrorBodyBytes - error_body_.size()) {
        finish(std::unexpected(reader_->refusal(status_, {})));
        return false;
      }
      error_body_.append(bytes);
      return true;
    }
    // Before anything else is done with the piece: a newer call or a hidden popup stops this
    // one here, without delivering the piece at hand and without reading the rest.
    if (superseded()) {
      finish({});
      return false;
    }
    text_.clear();
    auto read = reader_->read(bytes, text_);
    if (!deliver_text()) return false;
    if (!read) {
      finish(std::unexpected(std::move(read.error())));
      return false;
    }
    if (reader_->complete()) finish({});
    return true;
  }

  void on_end() override {
    if (ended()) return;
    if (!streaming_) {
      finish(std::unexpected(reader_->refusal(status_, error_body_)));
      return;
    }
    if (superseded()) {
      finish({});
      return;
    }
    text_.clear();
    auto ending = reader_->end(text_);
    if (!deliver_text()) return;
    finish(std::move(ending));
  }

  void on_connect_failure(const std::string& /*detail*/) override {
    finish(std::unexpected(cannot_connect()));
  }

  void on_stream_failure(const std::string& /*detail*/) override {
    if (ended()) return;
    if (!streaming_) {
      // The error body broke off: it cannot be a valid error body.
      finish(std::unexpected(reader_->refusal(status_, {})));
      return;
    }
    if (superseded()) {
      finish({});
      return;
    }
    finish(std::unexpected(make_error(rewrite_codes::kNetwork, rewrite_messages::kStreamBroken)));
  }

  // A superseded call, even one still waiting for its head, ends with success and lets go of
  // its connection; so does one that has ended already.
  bool still_wanted() override {
    if (ended()) return false;
    if (!superseded()) return true;
    finish({});
    return false;
  }

 private:
  bool superseded() const { return state_.generation.load() != own_generation_; }
  bool ended() const { return !on_done_; }

  // Sends the decoded text of one item; empty text is never sent. False when the call ended.
  bool deliver_text() {
    if (text_.empty()) return true;
    auto sent = on_chunk_(text_);
    if (!sent) {
      finish(std::unexpected(ServerError{std::string(rewrite_codes::kInternal),
                                         std::move(sent.error())}));
      return false;
    }
    return true;
  }

  void finish(std::expected<void, ServerError> outcome) {
    if (!on_done_) return;
    RewriteDone done = std::move(on_done_);
    on_done_ = nullptr;
    // The call releases its channel and buffers as it ends, even if the transport keeps this
    // object a little longer.
    on_chunk_ = nullptr;
    std::string().swap(error_body_);
    std::string().swap(text_);
    done(std::move(outcome));
  }

  RewriteState& state_;
  const std::uint64_t own_generation_;
  std::unique_ptr<AnswerReader> reader_;
  ChunkSink on_chunk_;
  RewriteDone on_done_;
  int status_ = 0;
  bool streaming_ = false;
  std::size_t after_end_ = 0;
  std::string text_;  // reused for every piece: no allocation per piece once warm
  std::string error_body_;
};

struct PreparedExchange {
  HttpRequest request;
  std::unique_ptr<AnswerReader> reader;
};

std::expected<PreparedExchange, ServerError> prepare_service(const std::optional<std::string>& code,
                                                             const RewriteArgs& args) {
  if (!code) return std::unexpected(make_error(rewrite_codes::kNoCode, rewrite_messages::kNoCode));
  std::string endpoint = resolve_endpoint();
  if (sends_in_clear_off_machine(endpoint)) {
    return std::unexpected(make_error(rewrite_codes::kInsecure, rewrite_messages::kInsecureCode));
  }
  std::optional<HttpRequest> request = build_rewrite_request(std::move(endpoint), *code, args);
  if (!request) return std::unexpected(cannot_connect());
  return PreparedExchange{std::move(*request), make_service_reader()};
}

std::expected<PreparedExchange, ServerError> prepare_direct(const RewriteRoute& route,
                                                            const RewriteArgs& args) {
  auto request = build_chat_request(route.connection, route.secret, args);
  if (!request) return std::unexpected(std::move(request.error()));
  return PreparedExchange{std::move(*request), make_chat_reader(route.connection.model)};
}

}  // namespace

RewriteRoute route_from_settings(const SettingsStore* store, ConnectionPolicy policy) {
  RewriteRoute route;
  route.connection = effective_connection(read_connection(store), policy);
  route.secret = route.connection.kind == ConnectionKind::OpenAi ? look_up_api_key(store)
                                                                 : look_up_invite_code(store);
  return route;
}

void start_rewrite_to(RewriteState& state, std::function<RewriteRoute()> route, RewriteArgs args,
                      ChunkSink on_chunk, RewriteDone on_done) {
  // Always first, so that even a call that fails at once silences every earlier one.
  const std::uint64_t own_generation = state.advance_generation();

  const RewriteRoute to = route ? route() : RewriteRoute{};
  if (state.log_line) {
    std::string line = "rewrite: connection ";
    line += connection_kind_name(to.connection.kind);
    state.log_line(line);
  }
  auto prepared = to.connection.kind == ConnectionKind::OpenAi ? prepare_direct(to, args)
                                                               : prepare_service(to.secret, args);
  if (!prepared) {
    on_done(std::unexpected(std::move(prepared.error())));
    return;
  }
  if (!state.http_client) {
    on_done(std::unexpected(cannot_connect()));
    return;
  }
  auto call = std::make_shared<RewriteCall>(state, own_generation, std::move(prepared->reader),
                                            std::move(on_chunk), std::move(on_done));
  state.http_client->post(std::move(prepared->request),
                          std::make_shared<GatedCall>(state.gate, std::move(call)));
}

void start_rewrite(RewriteState& state, std::function<std::optional<std::string>()> look_up_code,
                   RewriteArgs args, ChunkSink on_chunk, RewriteDone on_done) {
  start_rewrite_to(
      state,
      [look_up_code = std::move(look_up_code)] {
        return RewriteRoute{Connection{}, look_up_code ? look_up_code() : std::nullopt};
      },
      std::move(args), std::move(on_chunk), std::move(on_done));
}

}  // namespace corvane
