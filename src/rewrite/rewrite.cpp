#include "rewrite/rewrite.hpp"

#include <utility>

#include "rewrite/endpoint.hpp"
#include "rewrite/error_body.hpp"
#include "rewrite/messages.hpp"
#include "rewrite/piece_decoder.hpp"
#include "rewrite/request.hpp"
#include "rewrite/status_text.hpp"

namespace corvane {
namespace {

ServerError make_error(std::string_view code, std::string message) {
  return ServerError{std::string(code), std::move(message)};
}

// An error body is a sentence or two of JSON. Past this the answer cannot be a service error
// body we would show, and reading on would let a hostile or broken service fill our memory.
constexpr std::size_t kMaxErrorBodyBytes = 1024 * 1024;

ServerError cannot_connect() {
  return make_error(rewrite_codes::kNetwork, std::string(rewrite_messages::kCannotConnect));
}

// One call's side of its exchange. The transport calls it from the runtime thread only, so its
// own fields need no guarding; `generation` is the one value it shares.
class RewriteCall final : public HttpExchange {
 public:
  RewriteCall(RewriteState& state, std::uint64_t own_generation, ChunkSink on_chunk,
              RewriteDone on_done)
      : state_(state),
        own_generation_(own_generation),
        on_chunk_(std::move(on_chunk)),
        on_done_(std::move(on_done)) {}

  bool on_head(int status) override {
    status_ = status;
    streaming_ = status >= 200 && status <= 299;
    return true;
  }

  bool on_body(std::string_view bytes) override {
    if (!streaming_) {
      // An error body is read whole before it is parsed; it is small, and a superseded call
      // still reports it (the page drops answers it no longer waits for).
      if (bytes.size() > kMaxErrorBodyBytes - error_body_.size()) {
        finish(std::unexpected(server_error()));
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
    decoder_.decode(bytes, text_);
    return deliver_text();
  }

  void on_end() override {
    if (!streaming_) {
      if (auto service_error = parse_service_error(error_body_)) {
        finish(std::unexpected(std::move(*service_error)));
      } else {
        finish(std::unexpected(server_error()));
      }
      return;
    }
    if (superseded()) {
      finish({});
      return;
    }
    text_.clear();
    decoder_.finish(text_);
    if (deliver_text()) finish({});
  }

  void on_connect_failure(const std::string& /*detail*/) override {
    finish(std::unexpected(cannot_connect()));
  }

  void on_stream_failure(const std::string& /*detail*/) override {
    if (!streaming_) {
      // The error body broke off: it cannot be a valid service error body.
      finish(std::unexpected(server_error()));
      return;
    }
    if (superseded()) {
      finish({});
      return;
    }
    finish(std::unexpected(
        make_error(rewrite_codes::kNetwork, std::string(rewrite_messages::kStreamBroken))));
  }

 private:
  bool superseded() const { return state_.generation.load() != own_generation_; }

  ServerError server_error() const {
    return make_error(rewrite_codes::kServer, server_error_message(status_));
  }

  // Sends the decoded text of one item; empty text is never sent. False when the call ended.
  bool deliver_text() {
    if (text_.empty()) return true;
    auto sent = on_chunk_(text_);
    if (!sent) {
      finish(std::unexpected(make_error(rewrite_codes::kInternal, std::move(sent.error()))));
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
  ChunkSink on_chunk_;
  RewriteDone on_done_;
  int status_ = 0;
  bool streaming_ = false;
  PieceDecoder decoder_;
  std::string text_;  // reused for every piece: no allocation per piece once warm
  std::string error_body_;
};

// What the transport holds: the call behind the state's gate. Once the gate is closed the head
// and every piece are refused, so the transport drops the exchange, and its ending reaches
// nobody. The call itself, with the references it holds, is never touched again.
class GatedCall final : public HttpExchange {
 public:
  GatedCall(std::shared_ptr<RewriteGate> gate, std::shared_ptr<RewriteCall> call)
      : gate_(std::move(gate)), call_(std::move(call)) {}

  bool on_head(int status) override {
    bool go_on = false;
    return gate_->pass([&] { go_on = call_->on_head(status); }) && go_on;
  }
  bool on_body(std::string_view bytes) override {
    bool go_on = false;
    return gate_->pass([&] { go_on = call_->on_body(bytes); }) && go_on;
  }
  void on_end() override {
    gate_->pass([&] { call_->on_end(); });
  }
  void on_connect_failure(const std::string& detail) override {
    gate_->pass([&] { call_->on_connect_failure(detail); });
  }
  void on_stream_failure(const std::string& detail) override {
    gate_->pass([&] { call_->on_stream_failure(detail); });
  }

 private:
  std::shared_ptr<RewriteGate> gate_;
  std::shared_ptr<RewriteCall> call_;
};

}  // namespace

void start_rewrite(RewriteState& state, std::function<std::optional<std::string>()> look_up_code,
                   RewriteArgs args, ChunkSink on_chunk, RewriteDone on_done) {
  // Always first, so that even a call that fails at once silences every earlier one.
  const std::uint64_t own_generation = state.generation.fetch_add(1) + 1;

  const std::optional<std::string> code = look_up_code ? look_up_code() : std::nullopt;
  if (!code) {
    on_done(std::unexpected(
        make_error(rewrite_codes::kNoCode, std::string(rewrite_messages::kNoCode))));
    return;
  }

  std::optional<HttpRequest> request = build_rewrite_request(resolve_endpoint(), *code, args);
  if (!request || !state.http_client) {
    on_done(std::unexpected(cannot_connect()));
    return;
  }
  auto call =
      std::make_shared<RewriteCall>(state, own_generation, std::move(on_chunk), std::move(on_done));
  state.http_client->post(std::move(*request),
                          std::make_shared<GatedCall>(state.gate, std::move(call)));
}

}  // namespace corvane
