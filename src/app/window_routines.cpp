#include "app/window_routines.hpp"

#include <utility>

#include "app/bridge_message.hpp"
#include "app/popup_placement.hpp"

namespace corvane {

std::expected<void, std::string> WindowRoutines::show_popup_after_failed_paste(std::string text,
                                                                               bool window_gone) {
  const bool queued = shell_.post([this, text = std::move(text), window_gone] {
    if (!shell_.window_exists(WindowLabel::Popup)) return;
    if (!pages_.send_to_every_page(paste_failed_message(text, window_gone))) return;
    // Behind the event, so the page shows its notice in the popup that appears.
    (void)shell_.post([this] {
      (void)shell_.show_window(WindowLabel::Popup);
      (void)shell_.focus_window(WindowLabel::Popup);
    });
  });
  if (!queued) return std::unexpected(std::string(kUiQueueClosedMessage));
  return {};
}

std::expected<void, std::string> WindowRoutines::show_popup(PopupReason reason, std::string text) {
  // Asked now, on the caller's thread: the grab has just remembered the window it copied from.
  const bool terminal =
      reason == PopupReason::Grabbed && source_is_terminal_ && source_is_terminal_();
  if (pages_.on_ui_thread()) return show_popup_on_ui_thread(reason, text, terminal);
  const bool queued = shell_.post([this, reason, terminal, text = std::move(text)] {
    (void)show_popup_on_ui_thread(reason, text, terminal);
  });
  if (!queued) return std::unexpected(std::string(kUiQueueClosedMessage));
  return {};
}

std::expected<void, std::string> WindowRoutines::show_popup_on_ui_thread(PopupReason reason,
                                                                         const std::string& text,
                                                                         bool terminal) {
  if (!shell_.window_exists(WindowLabel::Popup)) return {};
  if (shell_.window_exists(WindowLabel::Settings)) {
    if (auto hidden = shell_.hide_window(WindowLabel::Settings); !hidden) return hidden;
  }
  if (auto sent = pages_.send_to_every_page(popup_open_message(reason, text, terminal)); !sent) {
    return sent;
  }
  // Queued behind the event, so the page resets its screen before the popup moves and shows.
  if (!shell_.post([this] { place_and_show_popup(); })) {
    return std::unexpected(std::string(kUiQueueClosedMessage));
  }
  return {};
}

void WindowRoutines::place_and_show_popup() {
  if (const auto pointer = shell_.pointer_position()) {
    auto monitor = shell_.monitor_at(*pointer);
    if (!monitor) monitor = shell_.primary_monitor();
    if (monitor) {
      const PopupPlacement placement = place_popup(*pointer, *monitor);
      if (shell_.move_window(WindowLabel::Popup, placement.position)) {
        (void)shell_.resize_window(WindowLabel::Popup, placement.width, placement.height);
      }
    }
  }
  // Without a pointer or monitor the popup opens where it was last, at its last size.
  (void)shell_.show_window(WindowLabel::Popup);
  (void)shell_.focus_window(WindowLabel::Popup);
}

std::expected<void, std::string> WindowRoutines::hide_popup() {
  rewrite_.advance_generation();
  if (!pages_.on_ui_thread()) {
    const bool queued = shell_.post([this] {
      if (shell_.window_exists(WindowLabel::Popup)) (void)shell_.hide_window(WindowLabel::Popup);
    });
    if (!queued) return std::unexpected(std::string(kUiQueueClosedMessage));
    return {};
  }
  if (!shell_.window_exists(WindowLabel::Popup)) return {};
  return shell_.hide_window(WindowLabel::Popup);
}

std::expected<void, std::string> WindowRoutines::show_settings() {
  if (!shell_.window_exists(WindowLabel::Settings)) return {};
  if (auto shown = shell_.show_window(WindowLabel::Settings); !shown) return shown;
  return shell_.focus_window(WindowLabel::Settings);
}

void WindowRoutines::on_focus_lost(WindowLabel window) {
  if (window == WindowLabel::Popup) (void)hide_popup();
}

// On top but without the keyboard the popup would take no key and never hear a focus loss: it is
// hidden the usual way, which also ends its rewrite. The settings window stays: the system
// flashes its taskbar button and the user clicks it.
void WindowRoutines::on_foreground_refused(WindowLabel window) {
  if (window == WindowLabel::Popup) (void)hide_popup();
}

void WindowRoutines::on_close_requested(WindowLabel window) {
  if (window == WindowLabel::Settings) {
    (void)shell_.hide_window(WindowLabel::Settings);
  } else {
    // The popup is hidden rather than destroyed, like the settings window: a destroyed popup
    // could not be opened again until a restart. Hiding it the usual way also silences a
    // streaming answer.
    (void)hide_popup();
  }
}

}  // namespace corvane
