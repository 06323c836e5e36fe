// One shortcut press: copy the selection out of the application in front through the
// clipboard, then put the user's clipboard back as it was. A terminal is never sent Ctrl+C,
// which would interrupt the program running in it: its selection is read where the system
// keeps it (PRIMARY on X11), or copied with the terminal's own copy chord.
#include <chrono>
#include <optional>
#include <string>

#include "capture/capture.hpp"
#include "capture/terminal_kind.hpp"
#include "capture/waits.hpp"
#include "core/text.hpp"

namespace corvane {

using namespace capture_detail;

namespace {

struct GrabRecord {
  std::string via;
  bool modifiers_released = false;
  bool clipboard_changed = false;
  std::optional<std::string> text;
};

// Copies with a chord: the user's clipboard is saved first and put back after the read.
GrabRecord copy_with_chord(CaptureDesktop& desktop, KeyChord chord,
                           std::chrono::steady_clock::time_point start) {
  GrabRecord record;
  record.modifiers_released = wait_for_modifiers_released(desktop.keyboard, desktop.clock, start);

  ClipboardSnapshot snapshot = desktop.clipboard.take_snapshot();
  const std::uint64_t before = desktop.clipboard.sequence();
  desktop.keyboard.send_chord(chord);
  record.clipboard_changed = wait_for_clipboard_change(desktop.clipboard, desktop.clock, before);

  if (record.clipboard_changed) {
    record.text = desktop.clipboard.read_text();
    // Put the user's content back even when reading failed: the copy replaced it either way.
    desktop.clipboard.restore_snapshot(snapshot);
  }
  return record;
}

}  // namespace

void grab_selection(CaptureDesktop& desktop, std::atomic<WindowHandle>& last_foreground_window,
                    const std::function<void(PopupReason, std::string text)>& show_popup) {
  // A press while our own popup or settings window is in front is not a grab at all: copying
  // from ourselves would only disturb the clipboard and the remembered window.
  if (const WindowHandle front = desktop.foreground.current();
      front != 0 && desktop.foreground.is_own(front)) {
    return;
  }
  const WindowHandle window = desktop.foreground.current();
  last_foreground_window.exchange(window);
  const std::string app = desktop.foreground.app_name();
  const TerminalKind kind =
      window != 0 ? terminal_kind(desktop.foreground.window_class(window)) : TerminalKind::None;

  const auto start = desktop.clock.now();
  GrabRecord record;
  Clipboard::HeldSelection held;
  if (kind != TerminalKind::None) held = desktop.clipboard.read_selection_held_by(window);
  if (held.available) {
    // No key is pressed and the clipboard is not touched, so the shortcut's modifiers may
    // stay down: the line only says whether they were.
    record.via = "primary";
    record.modifiers_released = modifiers_up(desktop.keyboard);
    record.text = std::move(held.text);
  } else {
    record = copy_with_chord(desktop, copy_chord(kind), start);
    record.via = kind == TerminalKind::None ? "copy" : "ctrl+shift+c";
  }
  std::optional<std::string>& text = record.text;
  if (text && is_blank(*text)) text.reset();

  const std::size_t chars = text ? count_scalar_values(*text) : 0;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(desktop.clock.now() - start).count();
  if (desktop.append_diagnostics) {
    // "grab: {} via={} modifiers_released={} clipboard_changed={} chars={} ms={}"
    desktop.append_diagnostics(
        "grab: " + app + " via=" + record.via +
        " modifiers_released=" + (record.modifiers_released ? "true" : "false") +
        " clipboard_changed=" + (record.clipboard_changed ? "true" : "false") +
        " chars=" + std::to_string(chars) + " ms=" + std::to_string(ms));
  }

  if (text) {
    show_popup(PopupReason::Grabbed, std::move(*text));
  } else {
    show_popup(PopupReason::NoSelection, std::string());
  }
}

}  // namespace corvane
