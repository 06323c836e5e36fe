// One shortcut press: copy the selection out of the application in front through the
// clipboard, then put the user's clipboard back as it was. A terminal is never sent Ctrl+C,
// which would interrupt the program running in it: its selection is read where the system
// keeps it (PRIMARY on X11), or copied with the terminal's own copy chord.
#include <chrono>
#include <optional>
#include <string>

#include "capture/capture.hpp"
#include "capture/copy_evidence.hpp"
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
  // The copy was an editor's copy of the current line, made with nothing selected.
  bool line_copy = false;
  // The foreground moved between the press and the chord: nothing was sent.
  bool foreground_moved = false;
};

// Whether the clipboard's new content says it was copied from an empty selection: VS Code's
// editor data, on its own or inside a Chromium program's custom data.
bool marked_as_empty_selection(Foreground& foreground) {
  if (auto data = foreground.clipboard_format(kEditorDataFormat)) {
    return editor_data_says_empty_selection(*data);
  }
  for (std::string_view custom : {kWebCustomDataX11, kWebCustomDataWindows}) {
    auto pickle = foreground.clipboard_format(custom);
    if (!pickle) continue;
    auto data = web_custom_data_value(*pickle, u"vscode-editor-data");
    return data && editor_data_says_empty_selection(*data);
  }
  return false;
}

// Copies with a chord: the user's clipboard is saved first and put back after the read.
// `primary` is what X11's PRIMARY of the window's client held at the press, when the system
// has such a selection: a copy that differs from it was not of the selection.
GrabRecord copy_with_chord(CaptureDesktop& desktop, WindowHandle window, KeyChord chord,
                           std::chrono::steady_clock::time_point start,
                           const std::optional<std::string>& primary) {
  GrabRecord record;
  record.modifiers_released = wait_for_modifiers_released(desktop.keyboard, desktop.clock, start);

  ClipboardSnapshot snapshot = desktop.clipboard.take_snapshot();
  const std::uint64_t before = desktop.clipboard.sequence();
  // The wait for the keys and a large snapshot leave time for the focus to move (our own popup
  // coming up, the user clicking elsewhere): the chord must reach the window remembered. The
  // snapshot only read the clipboard, so nothing needs putting back.
  if (const WindowHandle front = desktop.foreground.current();
      front != window || (front != 0 && desktop.foreground.is_own(front))) {
    record.foreground_moved = true;
    return record;
  }
  desktop.keyboard.send_chord(chord);
  record.clipboard_changed =
      wait_for_copy_by(desktop.clipboard, desktop.foreground, desktop.clock, window, before);

  if (record.clipboard_changed) {
    record.text = desktop.clipboard.read_text();
    record.line_copy = marked_as_empty_selection(desktop.foreground) ||
                       (primary && record.text && !same_selection_text(*record.text, *primary));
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
  const std::string window_class = window != 0 ? desktop.foreground.window_class(window) : "";
  const TerminalKind kind = terminal_kind(window_class);  // "" names no terminal

  const auto start = desktop.clock.now();
  GrabRecord record;
  // X11 keeps every selection in PRIMARY as it is made; a window whose client does not hold
  // it has nothing selected, and no copy needs to be waited for.
  Clipboard::HeldSelection held;
  if (window != 0 && (kind != TerminalKind::None || keeps_primary_selection(window_class))) {
    held = desktop.clipboard.read_selection_held_by(window);
  }
  const bool nothing_held = held.available && (!held.text || is_blank(*held.text));
  // UI Automation, where the focused element says so, tells the same on Windows.
  const bool nothing_focused_selected =
      window != 0 && desktop.foreground.focused_selection_empty(window).value_or(false);
  if (held.available && (kind != TerminalKind::None || nothing_held)) {
    // No key is pressed and the clipboard is not touched, so the shortcut's modifiers may
    // stay down: the line only says whether they were.
    record.via = "primary";
    record.modifiers_released = modifiers_up(desktop.keyboard);
    record.text = std::move(held.text);
  } else if (nothing_focused_selected) {
    record.via = "automation";
    record.modifiers_released = modifiers_up(desktop.keyboard);
  } else {
    record = copy_with_chord(desktop, window, copy_chord(kind), start,
                             held.available ? held.text : std::nullopt);
    record.via = kind == TerminalKind::None ? "copy" : "ctrl+shift+c";
  }
  std::optional<std::string>& text = record.text;
  if (text && (is_blank(*text) || record.line_copy)) text.reset();

  const std::size_t chars = text ? count_scalar_values(*text) : 0;
  const auto ms =
      std::chrono::duration_cast<std::chrono::milliseconds>(desktop.clock.now() - start).count();
  if (desktop.append_diagnostics) {
    // "grab: {} via={} modifiers_released={} clipboard_changed={} chars={} ms={}", and after
    // it why a copy was not taken, when it was not.
    std::string line = "grab: " + app + " via=" + record.via +
                       " modifiers_released=" + (record.modifiers_released ? "true" : "false") +
                       " clipboard_changed=" + (record.clipboard_changed ? "true" : "false") +
                       " chars=" + std::to_string(chars) + " ms=" + std::to_string(ms);
    if (record.line_copy) line += " skipped=nothing_selected";
    if (record.foreground_moved) line += " skipped=foreground_moved";
    desktop.append_diagnostics(line);
  }

  // The focus went elsewhere before the chord: the user has moved on, or a popup of ours came
  // up meanwhile; opening one now would cover whatever they turned to.
  if (record.foreground_moved) return;
  if (text) {
    show_popup(PopupReason::Grabbed, std::move(*text));
  } else {
    show_popup(PopupReason::NoSelection, std::string());
  }
}

}  // namespace corvane
