// The paste behind replace_selection: the grab in reverse. The rewrite goes onto the
// clipboard marked to stay out of clipboard history, Ctrl+V pastes it into the window the
// selection came from, and the user's own content comes back afterwards.
#include <string>

#include "capture/capture.hpp"
#include "capture/waits.hpp"
#include "core/text.hpp"

namespace corvane {

using namespace capture_detail;

void paste_replacement(CaptureDesktop& desktop,
                       const std::atomic<WindowHandle>& last_foreground_window,
                       const std::string& text, const std::function<void()>& hide_popup) {
  wait_for_paste_keys_released(desktop.keyboard, desktop.clock);

  ClipboardSnapshot snapshot = desktop.clipboard.take_snapshot();
  const Clipboard::WriteResult written = desktop.clipboard.write_text(text, true);

  if (hide_popup) hide_popup();
  if (const WindowHandle target = last_foreground_window.load();
      target != 0 && desktop.foreground.exists(target)) {
    desktop.foreground.activate(target);
  }
  desktop.clock.sleep_for(kFocusSettle);

  const std::string app = desktop.foreground.app_name();
  const std::size_t chars = count_scalar_values(text);
  if (!written.written) {
    // Ctrl+V now would paste whatever the clipboard holds over the user's selection, so the
    // keystroke is left out; the clipboard was not touched, so there is nothing to restore.
    if (desktop.append_diagnostics) {
      desktop.append_diagnostics("replace: " + app + " chars=" + std::to_string(chars) +
                                 " skipped=clipboard_unavailable");
    }
    return;
  }
  if (desktop.append_diagnostics) {
    desktop.append_diagnostics("replace: " + app + " chars=" + std::to_string(chars));
  }
  desktop.keyboard.send_ctrl_chord(ChordKey::V);

  desktop.clock.sleep_for(kRestoreDelay);
  // Somebody else wrote the clipboard meanwhile (the user copied, or the target application
  // did): their content wins over the old snapshot.
  if (desktop.clipboard.sequence() == written.sequence) {
    desktop.clipboard.restore_snapshot(snapshot);
  }
}

}  // namespace corvane
