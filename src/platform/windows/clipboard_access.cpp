#include "platform/windows/clipboard_access.hpp"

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

// The saved formats of the clipboard this thread holds open.
ClipboardSnapshot read_open_clipboard(ClipboardPrimitives& clipboard,
                                      const std::vector<SnapshotFormat>& formats) {
  SnapshotBuilder builder;
  for (const SnapshotFormat& format : formats) {
    if (format.id == 0 || !clipboard.is_available(format.id)) continue;
    std::optional<std::vector<std::uint8_t>> data = clipboard.read(format.id);
    if (!data) continue;
    if (!builder.add(format.key, std::move(*data))) break;
  }
  return builder.take();
}

// Refills the clipboard this thread holds open and has emptied.
void fill_open_clipboard(ClipboardPrimitives& clipboard, const ClipboardSnapshot& snapshot) {
  for (const ClipboardEntry& entry : snapshot.entries) {
    const ClipboardFormat id = format_from_key(clipboard, entry.format);
    if (id != 0) clipboard.set(id, entry.data);
  }
}

}  // namespace

ClipboardSnapshot take_clipboard_snapshot(ClipboardPrimitives& clipboard, Clock& clock) {
  const std::vector<SnapshotFormat> formats = snapshot_formats(clipboard);
  OpenClipboardScope scope(clipboard, clock);
  if (!scope.is_open()) return {};
  return read_open_clipboard(clipboard, formats);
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
      const ClipboardSnapshot before = read_open_clipboard(clipboard, formats);
      clipboard.empty();
      result.written = placement == TextPlacement::Delayed ? clipboard.set_delayed(kCfUnicodeText)
                                                           : clipboard.set(kCfUnicodeText, text);
      if (!result.written) {
        clipboard.empty();  // whatever part of the text may have landed
        fill_open_clipboard(clipboard, before);
      } else if (exclude_from_history) {
        // Windows' clipboard history, cloud clipboard and monitors each look for one of these.
        static constexpr std::array<std::uint8_t, 1> kMonitorExclusion{0};
        static constexpr std::array<std::uint8_t, 4> kZeroDword{0, 0, 0, 0};
        const std::pair<std::string_view, std::span<const std::uint8_t>> exclusions[] = {
            {"ExcludeClipboardContentFromMonitorProcessing", kMonitorExclusion},
            {"CanIncludeInClipboardHistory", kZeroDword},
            {"CanUploadToCloudClipboard", kZeroDword},
        };
        for (const auto& [name, data] : exclusions) {
          const ClipboardFormat id = clipboard.register_format(name);
          if (id != 0) clipboard.set(id, data);
        }
      }
    }
  }
  result.sequence = clipboard.sequence_number();
  return result;
}

}  // namespace corvane::win
