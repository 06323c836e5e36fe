// The paste behind replace_selection: the grab in reverse. The rewrite goes onto the
// clipboard marked to stay out of clipboard history, the target's paste chord pastes it into
// the window the selection came from, and the user's own content comes back as soon as the
// target has fetched the text, not after a guessed delay.
#include <string>

#include "capture/capture.hpp"
#include "capture/terminal_kind.hpp"
#include "capture/waits.hpp"
#include "core/text.hpp"

namespace corvane {

using namespace capture_detail;

namespace {

// Which way the paste goes, for the log: ordinary applications keep the line they always had.
std::string via_of(TerminalKind kind) {
  switch (kind) {
    case TerminalKind::None: return "";
    case TerminalKind::CopyPasteChords: return " via=ctrl+shift+v";
    case TerminalKind::XtermLike: return " via=shift+insert";
  }
  return "";
}

}  // namespace

PasteOutcome paste_replacement(CaptureDesktop& desktop,
                               const std::atomic<WindowHandle>& last_foreground_window,
                               const std::string& text, const std::function<void()>& hide_popup) {
  wait_for_paste_keys_released(desktop.keyboard, desktop.clock);

  const WindowHandle target = last_foreground_window.load();
  const bool target_exists = target != 0 && desktop.foreground.exists(target);
  const std::size_t chars = count_scalar_values(text);
  const auto log_skipped = [&](std::string_view via, std::string_view why) {
    if (!desktop.append_diagnostics) return;
    desktop.append_diagnostics("replace: " + desktop.foreground.app_name() +
                               " chars=" + std::to_string(chars) + std::string(via) +
                               " skipped=" + std::string(why));
  };
  // Whatever is in front instead (another editor, a chat window) must never receive the text.
  if (!target_exists) {
    log_skipped("", "window_gone");
    return PasteOutcome::WindowGone;
  }
  const TerminalKind kind = terminal_kind(desktop.foreground.window_class(target));

  if (hide_popup) hide_popup();
  desktop.foreground.activate(target);
  // Waiting for the focus itself, not a guessed delay: the chord goes out as soon as the
  // target can receive it, and never while another window holds the keyboard.
  if (!wait_for_focus(desktop.foreground, desktop.clock, target)) {
    log_skipped(via_of(kind), "window_gone");
    return PasteOutcome::WindowGone;
  }

  // xterm and its kin paste only from PRIMARY; where there is no PRIMARY, Shift+Insert pastes
  // the clipboard.
  Clipboard* primary =
      kind == TerminalKind::XtermLike ? desktop.clipboard.primary_selection() : nullptr;
  Clipboard& board = primary != nullptr ? *primary : desktop.clipboard;

  ClipboardSnapshot snapshot = board.take_snapshot();
  const Clipboard::WriteResult written = board.write_text(text, true);
  if (!written.written) {
    // The chord now would paste whatever the clipboard holds over the user's selection, so
    // it is left out; the clipboard was not touched, so there is nothing to restore.
    log_skipped(via_of(kind), "clipboard_unavailable");
    return PasteOutcome::Skipped;
  }
  if (desktop.append_diagnostics) {
    desktop.append_diagnostics("replace: " + desktop.foreground.app_name() +
                               " chars=" + std::to_string(chars) + via_of(kind));
  }
  // A target that fetched the text before the chord (some refresh their paste menu when the
  // clipboard changes) has not pasted it yet: only reads after the chord count.
  const unsigned reads_before = board.text_reads(written.sequence);
  desktop.keyboard.send_chord(paste_chord(kind));
  wait_for_paste_read(board, desktop.clock, written.sequence, reads_before);

  // Somebody else wrote the clipboard meanwhile (the user copied, or the target application
  // did): their content wins over the old snapshot.
  if (board.sequence() == written.sequence) board.restore_snapshot(snapshot);
  return PasteOutcome::Pasted;
}

}  // namespace corvane
