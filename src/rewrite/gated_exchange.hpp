// What the transport holds for each exchange of ours: the exchange behind the state's gate.
#pragma once

#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "platform/http_transport.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {

// What the transport holds: the call behind the state's gate. Once the gate is closed the head
// and every piece are refused, so the transport drops the exchange, and its ending reaches
// nobody. The call itself, with the references it holds, is never touched again.
class GatedCall final : public HttpExchange {
 public:
  GatedCall(std::shared_ptr<RewriteGate> gate, std::shared_ptr<HttpExchange> call)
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
  bool still_wanted() override {
    bool wanted = false;
    return gate_->pass([&] { wanted = call_->still_wanted(); }) && wanted;
  }

 private:
  std::shared_ptr<RewriteGate> gate_;
  std::shared_ptr<HttpExchange> call_;
};

}  // namespace corvane
