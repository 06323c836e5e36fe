// The clipboard primitives on the real Win32 clipboard, and the Clipboard seam over them. The
// program's message window owns what we put there: a paste's text is rendered only when an
// application reads it, which is how the paste learns that its target has read it.
#pragma once

#include <windows.h>

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/windows/clipboard_access.hpp"

namespace corvane::win {

class MessageWindow;

class Win32ClipboardPrimitives final : public ClipboardPrimitives {
 public:
  // owner: the window that owns what this process puts on the clipboard (and renders its
  // delayed formats); nullptr opens without one, as a test standing for another program does.
  explicit Win32ClipboardPrimitives(HWND owner = nullptr) : owner_(owner) {}
  bool open() override;
  void close() override;
  bool is_available(ClipboardFormat format) override;
  std::optional<std::vector<std::uint8_t>> read(ClipboardFormat format) override;
  bool set(ClipboardFormat format, std::span<const std::uint8_t> bytes) override;
  bool set_delayed(ClipboardFormat format) override;
  void empty() override;
  ClipboardFormat register_format(std::string_view name) override;
  std::uint32_t sequence_number() override;
  ClipboardFormat next_format(ClipboardFormat format) override;
  std::string format_name(ClipboardFormat format) override;

 private:
  HWND owner_;
};

// Whether the process holding the clipboard open (through the window it opened it with) owns
// the foreground window: the application a paste went into, as opposed to a clipboard monitor
// in the background or this program itself.
bool clipboard_opened_by_foreground_application();

// The Windows clipboard. Its message window must outlive it, and must pump messages whenever
// another thread of this process writes or empties the clipboard (the system sends the owner
// its clipboard messages then).
class Win32Clipboard final : public Clipboard {
 public:
  Win32Clipboard(MessageWindow& owner, Clock& clock);
  ~Win32Clipboard() override;
  Win32Clipboard(const Win32Clipboard&) = delete;
  Win32Clipboard& operator=(const Win32Clipboard&) = delete;

  ClipboardSnapshot take_snapshot() override;
  void restore_snapshot(const ClipboardSnapshot& snapshot) override;
  std::optional<std::string> read_text() override;
  // A paste's text (exclude_from_history) is placed delayed; a copy's text, which stays for
  // good, at once.
  WriteResult write_text(std::string_view utf8, bool exclude_from_history) override;
  std::uint64_t sequence() override;
  // Reads by the foreground application only (see clipboard_opened_by_foreground_application).
  unsigned text_reads(std::uint64_t sequence) override;
  // Windows keeps no selection apart from the clipboard: terminals are copied with a chord.
  HeldSelection read_selection_held_by(WindowHandle) override { return {}; }
  Clipboard* primary_selection() override { return nullptr; }

 private:
  // The message window's clipboard messages, on its thread.
  void on_owner_message(UINT message, WPARAM format);
  void render_text(bool counted);
  void render_before_leaving();

  struct PendingText {
    std::vector<std::uint8_t> bytes;
    std::uint32_t sequence = 0;
    // A render that moves the sequence number (Wine's does not) keeps the write's identity.
    std::optional<std::uint32_t> rendered_sequence;
    unsigned reads = 0;
  };

  MessageWindow& owner_;
  Clock& clock_;
  Win32ClipboardPrimitives primitives_;
  // Shared by the thread that writes and the window's thread that renders; never held across
  // a clipboard call that sends the window a message.
  std::mutex mutex_;
  std::optional<PendingText> pending_;
  bool writing_ = false;  // our own write is emptying the clipboard and placing the text
};

std::unique_ptr<Win32Clipboard> create_win32_clipboard(MessageWindow& owner, Clock& clock);

}  // namespace corvane::win
