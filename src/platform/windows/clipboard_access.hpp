// The clipboard rules of the Windows build (every format kept that is plain memory, the five
// well-known ones first, the 30 MiB bound, the history-exclusion formats, one retry policy for
// opening) written over a thin layer of
// clipboard primitives, so the same steps run against the real Win32 clipboard and a fake.
// No Win32 header here on purpose: the fake lives in tests.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop.hpp"

namespace corvane::win {

using ClipboardFormat = std::uint32_t;

inline constexpr ClipboardFormat kCfText = 1;
inline constexpr ClipboardFormat kCfOemText = 7;
inline constexpr ClipboardFormat kCfDib = 8;
inline constexpr ClipboardFormat kCfUnicodeText = 13;
inline constexpr ClipboardFormat kCfHdrop = 15;
inline constexpr ClipboardFormat kCfLocale = 16;
inline constexpr ClipboardFormat kCfDibV5 = 17;
inline constexpr std::string_view kHtmlFormatName = "HTML Format";
inline constexpr std::string_view kRichTextFormatName = "Rich Text Format";

// Another program may hold the clipboard for a moment (clipboard managers read every change);
// 10 attempts 20 ms apart ride that out without stalling a grab noticeably.
inline constexpr int kOpenAttempts = 10;
inline constexpr std::chrono::milliseconds kOpenRetryDelay{20};
// The most formats of one clipboard that are looked at. Office applications offer a few dozen
// (their own, OLE's, the images in several forms); past this it is a broken or hostile owner,
// and each format may make its owner render it.
inline constexpr std::size_t kMaxClipboardFormats = 256;
// The time the formats beyond the five may take. Reading a format makes its owner render it,
// and an owner that renders slowly (or has hung, which Windows waits out for each format)
// must not hold the grab for long: the five are read first whatever this says, as they always
// were, and the others stop once the snapshot has taken this long.
inline constexpr std::chrono::milliseconds kOtherFormatsBudget{1500};

// The primitives, one Win32 call each. Every call except open, is_available (which Windows
// answers with the clipboard closed too), register_format and sequence_number needs it open.
class ClipboardPrimitives {
 public:
  virtual ~ClipboardPrimitives() = default;
  virtual bool open() = 0;   // one OpenClipboard attempt, with the program's window as owner
  virtual void close() = 0;  // CloseClipboard; its failure is ignored
  virtual bool is_available(ClipboardFormat format) = 0;
  // GetClipboardData + GlobalSize + GlobalLock: nothing for a missing, empty or unlockable block.
  virtual std::optional<std::vector<std::uint8_t>> read(ClipboardFormat format) = 0;
  // GlobalAlloc + copy + SetClipboardData; false when any step failed (the format is skipped).
  virtual bool set(ClipboardFormat format, std::span<const std::uint8_t> bytes) = 0;
  // SetClipboardData with no data: the owner window renders it when somebody asks for it.
  virtual bool set_delayed(ClipboardFormat format) = 0;
  virtual void empty() = 0;  // EmptyClipboard; its failure is ignored
  // RegisterClipboardFormatW; 0 when it fails.
  virtual ClipboardFormat register_format(std::string_view name) = 0;
  virtual std::uint32_t sequence_number() = 0;  // GetClipboardSequenceNumber
  // EnumClipboardFormats on the open clipboard: the format after `format` (0 asks for the
  // first), 0 after the last.
  virtual ClipboardFormat next_format(ClipboardFormat format) = 0;
  // GetClipboardFormatNameW: a registered format's name; empty for a standard one or on failure.
  virtual std::string format_name(ClipboardFormat format) = 0;
};

// Closes the clipboard when the scope ends, if opening succeeded.
class OpenClipboardScope {
 public:
  OpenClipboardScope(ClipboardPrimitives& clipboard, Clock& clock);
  ~OpenClipboardScope();
  OpenClipboardScope(const OpenClipboardScope&) = delete;
  OpenClipboardScope& operator=(const OpenClipboardScope&) = delete;
  bool is_open() const { return open_; }

 private:
  ClipboardPrimitives& clipboard_;
  bool open_ = false;
};

bool open_clipboard_retrying(ClipboardPrimitives& clipboard, Clock& clock);

// ClipboardEntry::format holds a standard format id in decimal ("13") or a registered
// format's name ("HTML Format"): ids of registered formats are only valid in one session.
std::string clipboard_format_key(ClipboardFormat format);

// Every format that is plain memory, read in saving order: Unicode text, HTML, rich text, one
// image (CF_DIBV5 when offered, else CF_DIB), the file list, then the others in the clipboard's
// own order; handed back in the clipboard's order. Left out: the forms Windows makes again
// from the kept ones (CF_TEXT, CF_OEMTEXT, the other DIB), handles that are not memory
// (bitmaps, metafiles, palettes, private and GDI formats), OLE's notes about its former owner,
// and the history-exclusion marks, which a restore sets anew.
ClipboardSnapshot take_clipboard_snapshot(ClipboardPrimitives& clipboard, Clock& clock);
// Whether the clipboard could be opened (and so was emptied and refilled). A content put back
// carries the history-exclusion formats: it is the user's own, already in their history.
bool restore_clipboard_snapshot(ClipboardPrimitives& clipboard, Clock& clock,
                                const ClipboardSnapshot& snapshot);
std::optional<std::string> read_clipboard_text(ClipboardPrimitives& clipboard, Clock& clock);

// How the text goes on: its bytes at once, or a promise its owner renders when it is read.
enum class TextPlacement { Immediate, Delayed };
// The text alone, or with the history-exclusion formats (always placed at once). Either the
// text is placed, or the clipboard holds what it held before (its saved formats): a write
// that fails after emptying puts those back, so a skipped paste or copy loses nothing.
Clipboard::WriteResult write_clipboard_text(ClipboardPrimitives& clipboard, Clock& clock,
                                            std::string_view utf8, bool exclude_from_history,
                                            TextPlacement placement = TextPlacement::Immediate);

// Little-endian UTF-16 bytes of CF_UNICODETEXT to UTF-8: a final odd byte is ignored, the text
// ends at the first zero unit, unpaired surrogates become U+FFFD.
std::string decode_clipboard_text(std::span<const std::uint8_t> bytes);
// UTF-8 to little-endian UTF-16 bytes with one terminating zero unit.
std::vector<std::uint8_t> encode_clipboard_text(std::string_view utf8);

}  // namespace corvane::win
