// Bringing the popup back after its page died under it (its page host or its web process
// killed, crashed, out of memory): a restarted host's windows start hidden, a reloaded page knows
// nothing, while the user was looking at a popup and the backend still takes it for shown. This
// remembers what the backend last told the host about the popup (the opening it was given, where
// it stood, how large, whether it was shown) and hands it back once the popup's new page has
// loaded, so the page opens again on the same text and starts the rewrite afresh: the user gets
// its outcome rather than a vanished popup or a stream nobody shows.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/linux/host_protocol/host_protocol.hpp"

namespace corvane::linux_backend {

class PopupReplay {
 public:
  // Every frame the backend sends to the host (only those about the popup's place and
  // visibility are kept).
  void note_sent(linux_host_protocol::HostOp op, WindowLabel label, const std::string& payload);
  // Every bridge message delivered to a page, as JSON (only the popup's openings are kept).
  void note_message(WindowLabel label, const std::string& message);
  // The popup's page is gone (its host, or its web process); a popup shown at that moment
  // comes back with the next page.
  void page_lost();

  struct Replay {
    std::string open_message;  // the bridge message to deliver first
    std::vector<linux_host_protocol::Frame>
        frames;  // then these, in order: place, size, show, focus
  };
  // A page has loaded again: for the popup's page, what brings the popup back, once.
  std::optional<Replay> take_on_page_loaded(WindowLabel label);

 private:
  bool shown_ = false;
  bool pending_ = false;
  std::string last_open_;
  std::optional<std::string> move_;
  std::optional<std::string> resize_;
};

}  // namespace corvane::linux_backend
