#include "app/capture_adapter.hpp"

#include <string>

namespace corvane {

namespace {

class Turn {
 public:
  explicit Turn(std::atomic<bool>& under_way) : under_way_(under_way) {}
  ~Turn() { under_way_.store(false); }
  Turn(const Turn&) = delete;
  Turn& operator=(const Turn&) = delete;

 private:
  std::atomic<bool>& under_way_;
};

}  // namespace

bool DesktopCaptureActions::take_turn(std::string_view what) {
  if (!under_way_.exchange(true)) return true;
  if (desktop_.append_diagnostics) {
    desktop_.append_diagnostics(std::string(what) + ": ignored, a grab or paste is under way");
  }
  return false;
}

void DesktopCaptureActions::grab(std::atomic<WindowHandle>& last_foreground_window,
                                 const std::function<void(PopupReason, std::string)>& show_popup) {
  if (!take_turn("grab")) return;
  Turn turn(under_way_);
  grab_selection(desktop_, last_foreground_window, show_popup);
}

PasteOutcome DesktopCaptureActions::paste(const std::atomic<WindowHandle>& last_foreground_window,
                                          const std::string& text,
                                          const std::function<void()>& hide_popup) {
  // Enter in a popup that a grab is about to refill: the popup stays with its result.
  if (!take_turn("replace")) return PasteOutcome::Skipped;
  Turn turn(under_way_);
  return paste_replacement(desktop_, last_foreground_window, text, hide_popup);
}

std::expected<void, std::string> DesktopCaptureActions::copy(std::string_view text) {
  return copy_text(desktop_, text);
}

}  // namespace corvane
