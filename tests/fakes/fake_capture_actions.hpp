// The CaptureActions seam between the application and the selection layer, in memory.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/capture_actions.hpp"
#include "platform/desktop.hpp"

namespace corvane::testing {

// Records what the application asked of the selection layer; the grab does what a test says.
class RecordingCapture final : public CaptureActions {
 public:
  void grab(std::atomic<WindowHandle>& last_foreground_window,
            const std::function<void(PopupReason, std::string)>& show_popup) override {
    std::lock_guard lock(mutex);
    calls.push_back("grab");
    last_foreground_window.store(grab_finds_window);
    show_popup(grab_reason, grab_text);
  }
  PasteOutcome paste(const std::atomic<WindowHandle>&, const std::string& text,
                     const std::function<void()>& hide_popup) override {
    std::lock_guard lock(mutex);
    calls.push_back("paste " + text);
    hide_popup();
    return paste_outcome;
  }
  std::expected<void, std::string> copy(std::string_view text) override {
    std::lock_guard lock(mutex);
    calls.push_back("copy " + std::string(text));
    if (copy_failure) return std::unexpected(*copy_failure);
    return {};
  }

  std::mutex mutex;
  std::vector<std::string> calls;
  WindowHandle grab_finds_window = 0;
  PopupReason grab_reason = PopupReason::Grabbed;
  std::string grab_text;
  std::optional<std::string> copy_failure;
  PasteOutcome paste_outcome = PasteOutcome::Pasted;
};

}  // namespace corvane::testing
