/*
 * Records the popup traffic it is shown and turns it into a replay handed out at most once for
 * each lost page. The two note methods store the latest state, page_lost() decides from it whether
 * a replay is due, and take_on_page_loaded() builds it. State noted after the loss still counts,
 * as the replay is put together only on load.
 */
#include "platform/linux/backend/popup_replay.hpp"

#include <nlohmann/json.hpp>

namespace corvane::linux_backend {

using linux_host_protocol::HostOp;

void PopupReplay::note_sent(HostOp op, WindowLabel label, const std::string& payload) {
  if (label != WindowLabel::Popup) return;
  switch (op) {
    case HostOp::Show: shown_ = true; return;
    case HostOp::Hide:
      shown_ = false;
      // A hide between the loss and the reload cancels the replay, so a dismissed popup stays
      // away.
      pending_ = false;
      return;
    case HostOp::Move: move_ = payload; return;
    case HostOp::Resize: resize_ = payload; return;
    default: return;
  }
}

void PopupReplay::note_message(WindowLabel label, const std::string& message) {
  if (label != WindowLabel::Popup) return;
  const auto parsed = nlohmann::json::parse(message, nullptr, /*allow_exceptions=*/false);
  if (!parsed.is_object()) return;
  const auto kind = parsed.find("kind");
  const auto event = parsed.find("event");
  if (kind == parsed.end() || event == parsed.end() || *kind != "event" || *event != "popup:open")
    return;
  last_open_ = message;
}

void PopupReplay::page_lost() { pending_ = shown_ && !last_open_.empty(); }

std::optional<PopupReplay::Replay> PopupReplay::take_on_page_loaded(WindowLabel label) {
  if (label != WindowLabel::Popup || !pending_) return std::nullopt;
  // A second load gets nothing, but the stored opening, place and size remain for a later loss.
  pending_ = false;
  Replay replay{.open_message = last_open_, .frames = {}};
  if (move_) replay.frames.push_back({HostOp::Move, WindowLabel::Popup, *move_});
  if (resize_) replay.frames.push_back({HostOp::Resize, WindowLabel::Popup, *resize_});
  replay.frames.push_back({HostOp::Show, WindowLabel::Popup, {}});
  replay.frames.push_back({HostOp::Focus, WindowLabel::Popup, {}});
  return replay;
}

}  // namespace corvane::linux_backend
