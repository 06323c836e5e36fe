// Show popup, Hide popup and Show settings, and the rules that answer window events.
#pragma once

#include <expected>
#include <functional>
#include <string>
#include <utility>

#include "app/bridge_message.hpp"
#include "app/page_sender.hpp"
#include "core/popup_reason.hpp"
#include "platform/desktop.hpp"
#include "rewrite/rewrite.hpp"

namespace corvane {

class WindowRoutines {
 public:
  // source_is_terminal: whether the window a grab just took its text from is a terminal; asked
  // when a grabbed text opens the popup (none: never a terminal).
  WindowRoutines(Shell& shell, PageSender& pages, RewriteState& rewrite,
                 std::function<bool()> source_is_terminal = {})
      : shell_(shell),
        pages_(pages),
        rewrite_(rewrite),
        source_is_terminal_(std::move(source_is_terminal)) {}

  // From any thread. Off the UI thread the whole routine is queued there, so the event and the
  // placement keep their order behind every earlier message.
  std::expected<void, std::string> show_popup(PopupReason reason, std::string text);
  // From the paste's own thread, never the UI thread, so the whole routine is queued there.
  // After a paste that could not happen: the popup comes back where it was, with the page told
  // through `popup:pasteFailed` {text} (not `popup:open`, which would start a new rewrite),
  // with "reason":"windowGone" when the window the text came from is gone or kept away.
  std::expected<void, std::string> show_popup_after_failed_paste(std::string text,
                                                                 bool window_gone = false);
  // From any thread. `generation` advances at once, so a streaming answer stops at its next
  // piece even while the hide itself waits in the UI queue.
  std::expected<void, std::string> hide_popup();
  // UI thread.
  std::expected<void, std::string> show_settings();

  // Window-event rules (UI thread); errors are dropped.
  void on_focus_lost(WindowLabel window);
  void on_close_requested(WindowLabel window);
  void on_foreground_refused(WindowLabel window);

 private:
  std::expected<void, std::string> show_popup_on_ui_thread(PopupReason reason,
                                                           const std::string& text, bool terminal);
  void place_and_show_popup();

  Shell& shell_;
  PageSender& pages_;
  RewriteState& rewrite_;
  std::function<bool()> source_is_terminal_;
};

}  // namespace corvane
