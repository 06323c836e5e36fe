// The real selection layer behind CaptureActions: forwards to capture/capture.hpp, one grab
// or paste at a time. Two at once would interleave their clipboard work: one's snapshot
// taken while the other's copy is on the clipboard loses the user's content for good.
// Library corvane_app_capture, kept apart so corvane_app links without the capture code.
#pragma once

#include <atomic>
#include <utility>

#include "app/capture_actions.hpp"
#include "capture/capture.hpp"

namespace corvane {

class DesktopCaptureActions final : public CaptureActions {
 public:
  explicit DesktopCaptureActions(CaptureDesktop desktop) : desktop_(std::move(desktop)) {}

  void grab(std::atomic<WindowHandle>& last_foreground_window,
            const std::function<void(PopupReason, std::string)>& show_popup) override;
  PasteOutcome paste(const std::atomic<WindowHandle>& last_foreground_window,
                     const std::string& text, const std::function<void()>& hide_popup) override;
  std::expected<void, std::string> copy(std::string_view text) override;

 private:
  // Takes the one turn, or notes in the log that `what` was dropped and answers false.
  bool take_turn(std::string_view what);
  CaptureDesktop desktop_;
  std::atomic<bool> under_way_{false};
};

}  // namespace corvane
