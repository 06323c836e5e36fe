/*
 * Each override passes the stored desktop_ and its own arguments on to one free function and
 * returns the result as it came.
 */
#include "app/capture_adapter.hpp"

namespace corvane {

// Taken by non-const reference, so grab_selection can update the window that paste later reads.
void DesktopCaptureActions::grab(std::atomic<WindowHandle>& last_foreground_window,
                                 const std::function<void(PopupReason, std::string)>& show_popup) {
  grab_selection(desktop_, last_foreground_window, show_popup);
}

PasteOutcome DesktopCaptureActions::paste(const std::atomic<WindowHandle>& last_foreground_window,
                                          const std::string& text,
                                          const std::function<void()>& hide_popup) {
  return paste_replacement(desktop_, last_foreground_window, text, hide_popup);
}

std::expected<void, std::string> DesktopCaptureActions::copy(std::string_view text) {
  return copy_text(desktop_, text);
}

}  // namespace corvane
