#include "app/page_sender.hpp"

#include <utility>

namespace corvane {

std::expected<void, std::string> PageSender::send(WindowLabel page, std::string message) {
  if (on_ui_thread()) return shell_.post_to_page(page, message);
  // Off the UI thread we can only learn whether the message was queued; a page that fails to
  // take it later has nobody left to tell.
  Shell& shell = shell_;
  const bool queued = shell_.post(
      [&shell, page, message = std::move(message)] { (void)shell.post_to_page(page, message); });
  if (!queued) return std::unexpected(std::string(kUiQueueClosedMessage));
  return {};
}

std::expected<void, std::string> PageSender::send_to_every_page(const std::string& message) {
  std::expected<void, std::string> first_failure;
  for (const WindowLabel page : {WindowLabel::Popup, WindowLabel::Settings}) {
    if (on_ui_thread() && !shell_.window_exists(page)) continue;
    auto sent = send(page, message);
    if (!sent && first_failure) first_failure = std::move(sent);
  }
  return first_failure;
}

}  // namespace corvane
