// One shortcut press: copy the selection out of the application in front through the
// clipboard, then put the user's clipboard back as it was.
#include <chrono>
#include <optional>
#include <string>

#include "capture/capture.hpp"
#include "capture/waits.hpp"
#include "core/text.hpp"

namespace corvane {

using namespace capture_detail;

void grab_selection(CaptureDesktop& desktop, std::atomic<WindowHandle>& last_foreground_window,
                    const std::function<void(PopupReason, std::string text)>& show_popup) {
  // A press while our own popup or settings window is in front is not a grab at all: copying
  // from ourselves would only disturb the clipboard and the remembered window.
  if (const WindowHandle front = desktop.foreground.current();
      front != 0 && desktop.foreground.is_own(front)) {
    return;
  }
  last_foreground_window.exchange(desktop.foreground.current());
  const std::string app = desktop.foreground.app_name();

  const auto start = desktop.clock.now();
  const bool modifiers_released =
      wait_for_modifiers_released(desktop.keyboard, desktop.clock, start);

  ClipboardSnapshot snapshot = desktop.clipboard.take_snapshot();
  const std::uint64_t before = desktop.clipboard.sequence();
  desktop.keyboard.send_ctrl_chord(ChordKey::C);
  const bool clipboard_changed =
      wait_for_clipboard_change(desktop.clipboard, desktop.clock, before);

  std::optional<std::string> text;
  if (clipboard_changed) {
    text = desktop.clipboard.read_text();
    // Put the user's content back even when reading failed: the copy replaced it either way.
    desktop.clipboard.restore_snapshot(snapshot);
  }
  if (text && is_blank(*text)) text.reset();

  const std::size_t chars = text ? count_scalar_values(*text) : 0;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(desktop.clock.now() - start).count();
  if (desktop.append_diagnostics) {
    // "grab: {} via=copy modifiers_released={} clipboard_changed={} chars={} ms={}"
    desktop.append_diagnostics(
        "grab: " + app + " via=copy modifiers_released=" + (modifiers_released ? "true" : "false") +
        " clipboard_changed=" + (clipboard_changed ? "true" : "false") +
        " chars=" + std::to_string(chars) + " ms=" + std::to_string(ms));
  }

  if (text) {
    show_popup(PopupReason::Grabbed, std::move(*text));
  } else {
    show_popup(PopupReason::NoSelection, std::string());
  }
}

}  // namespace corvane
