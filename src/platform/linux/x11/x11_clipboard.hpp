// The CLIPBOARD selection on its own X connection and thread. Callers on the grab, paste and
// UI threads queue requests to that thread and wait a bounded time; the thread also serves
// whatever we own to other applications for as long as the program runs, and hands it to the
// session's clipboard manager, when there is one, as the program ends.
#pragma once

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "platform/desktop.hpp"
#include "platform/linux/x11/x11_connection.hpp"

namespace corvane::x11 {

class ClipboardThread;

class X11Clipboard final : public Clipboard {
 public:
  // CLIPBOARD, with PRIMARY beside it for the terminals that read their selection from there.
  static std::expected<std::unique_ptr<X11Clipboard>, std::string> create(const char* display_name);
  ~X11Clipboard() override;
  X11Clipboard(const X11Clipboard&) = delete;
  X11Clipboard& operator=(const X11Clipboard&) = delete;

  ClipboardSnapshot take_snapshot() override;
  void restore_snapshot(const ClipboardSnapshot& snapshot) override;
  std::optional<std::string> read_text() override;
  WriteResult write_text(std::string_view utf8, bool exclude_from_history) override;
  std::uint64_t sequence() override;
  unsigned text_reads(std::uint64_t sequence) override;
  HeldSelection read_selection_held_by(WindowHandle window) override;
  Clipboard* primary_selection() override { return primary_.get(); }

 private:
  X11Clipboard(std::unique_ptr<ClipboardThread> thread, std::unique_ptr<X11Clipboard> primary);
  std::unique_ptr<ClipboardThread> thread_;
  std::unique_ptr<X11Clipboard> primary_;  // null on the PRIMARY clipboard itself
};

}  // namespace corvane::x11
