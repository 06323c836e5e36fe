// Delivers bridge messages to the pages. Every message to a page travels one FIFO: sends made
// on the UI thread go straight to the shell, sends from any other thread are queued behind
// whatever was posted before them, so a call's channel messages always precede its answer.
#pragma once

#include <expected>
#include <string>
#include <thread>

#include "platform/desktop.hpp"

namespace corvane {

class PageSender {
 public:
  PageSender(Shell& shell, std::thread::id ui_thread) : shell_(shell), ui_thread_(ui_thread) {}

  std::expected<void, std::string> send(WindowLabel page, std::string message);
  // To both pages; the first failure is returned after trying both.
  std::expected<void, std::string> send_to_every_page(const std::string& message);

  bool on_ui_thread() const { return std::this_thread::get_id() == ui_thread_; }
  Shell& shell() { return shell_; }

 private:
  Shell& shell_;
  std::thread::id ui_thread_;
};

inline constexpr std::string_view kUiQueueClosedMessage =
    "the window's message queue no longer accepts messages";

}  // namespace corvane
