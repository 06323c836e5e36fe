// The real selection layer behind CaptureActions: forwards to capture/capture.hpp.
// Library corvane_app_capture, kept apart so corvane_app links without the capture code.
#pragma once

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
  CaptureDesktop desktop_;
};

}  // namespace corvane
