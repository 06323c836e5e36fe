// Answers one page call exactly once, from whichever thread the command finishes on.
#pragma once

#include <atomic>
#include <memory>
#include <string>
#include <string_view>

#include "app/bridge_message.hpp"
#include "app/page_sender.hpp"

namespace corvane {

class Responder {
 public:
  Responder(PageSender& pages, WindowLabel page, CallId id)
      : state_(std::make_shared<State>(pages, page, id)) {}

  // value_json / error_json are JSON texts. Later answers after the first are ignored.
  void resolve(std::string_view value_json) const;
  void reject(std::string_view error_json) const;
  void reject_with_text(std::string_view text) const { reject(to_json_string(text)); }

  WindowLabel page() const { return state_->page; }
  PageSender& pages() const { return state_->pages; }

 private:
  struct State {
    State(PageSender& p, WindowLabel l, CallId i) : pages(p), page(l), id(i) {}
    PageSender& pages;
    WindowLabel page;
    CallId id;
    std::atomic<bool> answered{false};
  };
  std::shared_ptr<State> state_;
};

}  // namespace corvane
