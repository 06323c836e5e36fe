#include "platform/windows/clipboard_access.hpp"

#include <algorithm>
#include <array>
#include <charconv>
#include <utility>

#include "core/text.hpp"
#include "platform/clipboard_snapshot.hpp"

namespace corvane::win {

bool open_clipboard_retrying(ClipboardPrimitives& clipboard, Clock& clock) {
  for (int attempt = 0; attempt < kOpenAttempts; ++attempt) {
    if (clipboard.open()) return true;
    // The wait follows the last failed attempt too, so giving up always costs the same.
    clock.sleep_for(kOpenRetryDelay);
  }
  return false;
}

OpenClipboardScope::OpenClipboardScope(ClipboardPrimitives& clipboard, Clock& clock)
    : clipboard_(clipboard), open_(open_clipboard_retrying(clipboard, clock)) {}

OpenClipboardScope::~OpenClipboardScope() {
  if (open_) clipboard_.close();
}

namespace {

struct SnapshotFormat {
  ClipboardFormat id;
  std::string key;
};

// The saved formats in saving (and restoring) order. A failed registration gives id 0, which
// no clipboard offers, so that format is simply never saved.
std::vector<SnapshotFormat> snapshot_formats(ClipboardPrimitives& clipboard) {
  // One image only: Windows synthesizes each DIB form from the other, so both are usually
  // offered; the V5 header keeps colour space and alpha. Chosen once, before opening.
  const ClipboardFormat image = clipboard.is_available(kCfDibV5) ? kCfDibV5 : kCfDib;
  return {
      {kCfUnicodeText, clipboard_format_key(kCfUnicodeText)},
      {clipboard.register_format(kHtmlFormatName), std::string(kHtmlFormatName)},
      {clipboard.register_format(kRichTextFormatName), std::string(kRichTextFormatName)},
      {image, clipboard_format_key(image)},
      {kCfHdrop, clipboard_format_key(kCfHdrop)},
  };
}

// The format id behind a snapshot key: decimal for standard formats, else a registered name.
ClipboardFormat format_from_key(ClipboardPrimitives& clipboard, const std::string& key) {
  ClipboardFormat id = 0;
  const char* end = key.data() + key.size();
  auto [ptr, ec] = std::from_chars(key.data(), end, id);
  if (!key.empty() && ec == std::errc() && ptr == end) return id;
  return clipboard.register_format(key);
}

}  // namespace

std::string clipboard_format_key(ClipboardFormat format) { return std::to_string(format); }

namespace {

// Windows' clipboard history, cloud clipboard and monitors each look for one of these.
constexpr std::array<std::uint8_t, 1> kMonitorExclusion{0};
constexpr std::array<std::uint8_t, 4> kZeroDword{0, 0, 0, 0};
constexpr std::pair<std::string_view, std::span<const std::uint8_t>> kHistoryExclusion[] = {
    {"ExcludeClipboardContentFromMonitorProcessing", kMonitorExclusion},
    {"CanIncludeInClipboardHistory", kZeroDword},
    {"CanUploadToCloudClipboard", kZeroDword},
};

void put_history_exclusion(ClipboardPrimitives& clipboard) {
  for (const auto& [name, data] : kHistoryExclusion) {
    const ClipboardFormat id = clipboard.register_format(name);
    if (id != 0) clipboard.set(id, data);
  }
}

// Registered formats that are no content of their own: the history marks (a restore sets its
// own), and OLE's notes naming its former owner's window and private state, which under
// another owner would point OLE at a window that no longer serves them.
bool is_note_about_owner(std::string_view name) {
  static constexpr std::string_view kNotes[] = {"ExcludeClipboardContentFromMonitorProcessing",
                                                "CanIncludeInClipboardHistory",
                                                "CanUploadToCloudClipboard",
                                                "DataObject",
                                                "Ole Private Data",
                                                "OleClipboardPersistOnFlush"};
  return std::ranges::find(kNotes, name) != std::end(kNotes);
}

// Standard formats whose data is a global memory block that holds all of it. The others are
// handles of other kinds (bitmaps, metafiles, palettes), owner-drawn, or private.
bool standard_memory_format(ClipboardFormat id) {
  constexpr ClipboardFormat kMemory[] = {4 /* SYLK */,  5 /* DIF */, 6 /* TIFF */, 11 /* RIFF */,
                                         12 /* WAVE */, kCfLocale,   0x81 /* DSPTEXT */};
  return std::ranges::find(kMemory, id) != std::end(kMemory);
}

constexpr ClipboardFormat kFirstRegistered = 0xC000;

// The key a format other than the five is saved under, or nothing when it is not kept.
std::optional<std::string> other_format_key(ClipboardPrimitives& clipboard, ClipboardFormat id) {
  if (id < kFirstRegistered) {
    if (!standard_memory_format(id)) return std::nullopt;
    return clipboard_format_key(id);
  }
  std::string name = clipboard.format_name(id);
  // A name that reads as a number would come back as that standard format.
  const bool numeric =
      !name.empty() && std::ranges::all_of(name, [](char c) { return c >= '0' && c <= '9'; });
  if (name.empty() || numeric || is_note_about_owner(name)) return std::nullopt;
  return name;
}

// The kept formats of the clipboard this thread holds open.
ClipboardSnapshot read_open_clipboard(ClipboardPrimitives& clipboard, Clock& clock,
                                      const std::vector<SnapshotFormat>& formats) {
  const auto started = clock.now();
  std::vector<ClipboardFormat> listed;
  for (ClipboardFormat f = clipboard.next_format(0); f != 0 && listed.size() < kMaxClipboardFormats;
       f = clipboard.next_format(f)) {
    listed.push_back(f);
  }
  auto place = [&](ClipboardFormat id, long otherwise) {
    auto it = std::ranges::find(listed, id);
    return it == listed.end() ? otherwise : static_cast<long>(it - listed.begin());
  };
  SnapshotBuilder builder;
  // The five first, so the bound takes them last; one Windows makes from another without
  // listing it still goes back ahead of the listed ones.
  for (std::size_t rank = 0; rank < formats.size(); ++rank) {
    const SnapshotFormat& format = formats[rank];
    if (format.id == 0 || !clipboard.is_available(format.id)) continue;
    std::optional<std::vector<std::uint8_t>> data = clipboard.read(format.id);
    if (!data) continue;
    const long before_all = static_cast<long>(rank) - static_cast<long>(formats.size());
    if (!builder.add(format.key, std::move(*data), place(format.id, before_all)))
      return builder.take();
  }
  for (std::size_t i = 0; i < listed.size(); ++i) {
    const ClipboardFormat id = listed[i];
    const bool family =
        std::ranges::any_of(formats, [&](const SnapshotFormat& f) { return f.id == id; });
    // The text's other forms and the other DIB Windows makes again from the kept ones.
    if (family || id == kCfText || id == kCfOemText || id == kCfDib || id == kCfDibV5) continue;
    std::optional<std::string> key = other_format_key(clipboard, id);
    if (!key) continue;
    if (clock.now() - started > kOtherFormatsBudget) break;
    std::optional<std::vector<std::uint8_t>> data = clipboard.read(id);
    if (!data) continue;
    if (!builder.add(std::move(*key), std::move(*data), static_cast<long>(i))) break;
  }
  return builder.take();
}

// Refills the clipboard this thread holds open and has emptied.
void fill_open_clipboard(ClipboardPrimitives& clipboard, const ClipboardSnapshot& snapshot) {
  for (const ClipboardEntry& entry : snapshot.entries) {
    const ClipboardFormat id = format_from_key(clipboard, entry.format);
    if (id != 0) clipboard.set(id, entry.data);
  }
  if (!snapshot.entries.empty()) put_history_exclusion(clipboard);
}

}  // namespace

ClipboardSnapshot take_clipboard_snapshot(ClipboardPrimitives& clipboard, Clock& clock) {
  const std::vector<SnapshotFormat> formats = snapshot_formats(clipboard);
  OpenClipboardScope scope(clipboard, clock);
  if (!scope.is_open()) return {};
  return read_open_clipboard(clipboard, clock, formats);
}

bool restore_clipboard_snapshot(ClipboardPrimitives& clipboard, Clock& clock,
                                const ClipboardSnapshot& snapshot) {
  OpenClipboardScope scope(clipboard, clock);
  if (!scope.is_open()) return false;
  clipboard.empty();
  fill_open_clipboard(clipboard, snapshot);
  return true;
}

std::string decode_clipboard_text(std::span<const std::uint8_t> bytes) {
  std::u16string units;
  units.reserve(bytes.size() / 2);
  for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
    const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    if (unit == 0) break;
    units.push_back(unit);
  }
  return utf16_to_utf8(units);
}

std::vector<std::uint8_t> encode_clipboard_text(std::string_view utf8) {
  const std::u16string units = utf8_to_utf16(utf8);
  std::vector<std::uint8_t> bytes;
  bytes.reserve((units.size() + 1) * 2);
  for (char16_t unit : units) {
    bytes.push_back(static_cast<std::uint8_t>(unit & 0xFF));
    bytes.push_back(static_cast<std::uint8_t>(unit >> 8));
  }
  bytes.push_back(0);
  bytes.push_back(0);
  return bytes;
}

std::optional<std::string> read_clipboard_text(ClipboardPrimitives& clipboard, Clock& clock) {
  OpenClipboardScope scope(clipboard, clock);
  if (!scope.is_open()) return std::nullopt;
  std::optional<std::vector<std::uint8_t>> data = clipboard.read(kCfUnicodeText);
  if (!data) return std::nullopt;
  return decode_clipboard_text(*data);
}

Clipboard::WriteResult write_clipboard_text(ClipboardPrimitives& clipboard, Clock& clock,
                                            std::string_view utf8, bool exclude_from_history,
                                            TextPlacement placement) {
  const std::vector<std::uint8_t> text = encode_clipboard_text(utf8);
  const std::vector<SnapshotFormat> formats = snapshot_formats(clipboard);
  Clipboard::WriteResult result;
  {
    OpenClipboardScope scope(clipboard, clock);
    if (scope.is_open()) {
      // Emptying cannot be undone, and placing the text can still fail after it (no memory,
      // a refusing system): what was there is kept aside to go back in that case.
      const ClipboardSnapshot before = read_open_clipboard(clipboard, clock, formats);
      clipboard.empty();
      result.written = placement == TextPlacement::Delayed ? clipboard.set_delayed(kCfUnicodeText)
                                                           : clipboard.set(kCfUnicodeText, text);
      if (!result.written) {
        clipboard.empty();  // whatever part of the text may have landed
        fill_open_clipboard(clipboard, before);
      } else if (exclude_from_history) {
        put_history_exclusion(clipboard);
      }
    }
  }
  result.sequence = clipboard.sequence_number();
  return result;
}

}  // namespace corvane::win
