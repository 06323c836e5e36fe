// Taking the user's selection out through the clipboard and pasting a result back over it,
// written once over the desktop seams so every OS runs the same steps.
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

struct CaptureDesktop {
  Clipboard& clipboard;
  Keyboard& keyboard;
  Foreground& foreground;
  Clock& clock;
  // Appends one line to diagnostics.log; failures are silent.
  std::function<void(std::string_view message)> append_diagnostics;
};

// One shortcut press, on a thread of its own: copies the selection out, restores the user's
// clipboard, logs the grab and opens the popup through show_popup.
void grab_selection(CaptureDesktop& desktop, std::atomic<WindowHandle>& last_foreground_window,
                    const std::function<void(PopupReason, std::string text)>& show_popup);

// The paste behind replace_selection, on a thread of its own.
PasteOutcome paste_replacement(CaptureDesktop& desktop,
                               const std::atomic<WindowHandle>& last_foreground_window,
                               const std::string& text, const std::function<void()>& hide_popup);

// Puts text on the clipboard for good; fails with a Korean message when it cannot.
std::expected<void, std::string> copy_text(CaptureDesktop& desktop, std::string_view text);

inline constexpr std::string_view kCopyFailedMessage =
    "클립보드에 복사하지 못했어요. 다시 시도해 주세요.";

}  // namespace corvane
