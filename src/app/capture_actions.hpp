// What the application asks of the selection layer. The real adapter (capture_adapter.hpp,
// library corvane_app_capture) forwards to capture/capture.hpp; tests record the calls instead.
#pragma once

#include <atomic>
#include <expected>
#include <functional>
#include <string>
#include <string_view>

#include "capture/paste_outcome.hpp"
#include "core/popup_reason.hpp"
#include "platform/desktop.hpp"

namespace corvane {

class CaptureActions {
 public:
  virtual ~CaptureActions() = default;
  // One shortcut press; runs on a detached thread of its own and may block for a second or so.
  virtual void grab(std::atomic<WindowHandle>& last_foreground_window,
                    const std::function<void(PopupReason, std::string)>& show_popup) = 0;
  // The paste behind replace_selection; runs on a detached thread of its own.
  virtual PasteOutcome paste(const std::atomic<WindowHandle>& last_foreground_window,
                             const std::string& text, const std::function<void()>& hide_popup) = 0;
  // copy_text's body; UI thread. Fails with a message the page shows as it is.
  virtual std::expected<void, std::string> copy(std::string_view text) = 0;
};

}  // namespace corvane
