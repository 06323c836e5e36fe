// The Windows clipboard rules, built natively: whatever formats another program put on the
// clipboard and whatever their bytes (CF_HTML with any offsets, any DROPFILES, any DIB header,
// UTF-16 with odd lengths and lone surrogates), the snapshot saves every memory format but the
// forms Windows makes again, the marks and OLE's notes, in the clipboard's order within the
// bound, puts each back byte for byte with the history marks, and the text read never crashes.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/text.hpp"
#include "fuzz_input.hpp"
#include "platform/windows/clipboard_access.hpp"

namespace {

using namespace corvane;
using namespace corvane::win;

class NoWaitClock final : public Clock {
 public:
  std::chrono::steady_clock::time_point now() override { return at_; }
  void sleep_for(std::chrono::milliseconds d) override { at_ += d; }

 private:
  std::chrono::steady_clock::time_point at_{};
};

// A clipboard in memory; registered names get ids from 0xC000 up, as Windows gives them.
class MemoryClipboard final : public ClipboardPrimitives {
 public:
  bool open() override { return !busy; }
  void close() override {}
  bool is_available(ClipboardFormat f) override { return formats.contains(f); }
  std::optional<std::vector<std::uint8_t>> read(ClipboardFormat f) override {
    auto it = formats.find(f);
    if (it == formats.end() || it->second.empty()) return std::nullopt;
    return it->second;
  }
  bool set(ClipboardFormat f, std::span<const std::uint8_t> bytes) override {
    placed(f);
    formats[f].assign(bytes.begin(), bytes.end());
    return true;
  }
  // Placed without data, as a delayed rendering places it: present, nothing to read yet.
  bool set_delayed(ClipboardFormat f) override {
    placed(f);
    formats[f].clear();
    return true;
  }
  void empty() override {
    formats.clear();
    order.clear();
  }
  ClipboardFormat register_format(std::string_view name) override {
    auto [it, added] =
        names.try_emplace(std::string(name), 0xC000 + static_cast<ClipboardFormat>(names.size()));
    return it->second;
  }
  std::uint32_t sequence_number() override { return 1; }
  ClipboardFormat next_format(ClipboardFormat f) override {
    if (f == 0) return order.empty() ? 0 : order.front();
    auto it = std::find(order.begin(), order.end(), f);
    return it == order.end() || it + 1 == order.end() ? 0 : *(it + 1);
  }
  std::string format_name(ClipboardFormat f) override {
    for (const auto& [name, id] : names) {
      if (id == f) return name;
    }
    return {};
  }
  void placed(ClipboardFormat f) {
    if (std::find(order.begin(), order.end(), f) == order.end()) order.push_back(f);
  }

  bool busy = false;
  std::vector<ClipboardFormat> order;
  std::map<ClipboardFormat, std::vector<std::uint8_t>> formats;
  std::map<std::string, ClipboardFormat, std::less<>> names;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  // Which of the candidate formats are offered, and in which order they were placed.
  const std::uint16_t present = input.u16();
  const std::uint8_t rotation = input.byte();
  const auto lengths = input.lengths(12, 64);
  std::string_view rest = input.rest();

  MemoryClipboard source;
  const ClipboardFormat html = source.register_format(kHtmlFormatName);
  const ClipboardFormat rtf = source.register_format(kRichTextFormatName);
  const ClipboardFormat other = source.register_format("Some Other Format");
  const ClipboardFormat mark = source.register_format("CanIncludeInClipboardHistory");
  const ClipboardFormat ole = source.register_format("Ole Private Data");
  const ClipboardFormat numeric = source.register_format("2");
  constexpr ClipboardFormat kCfBitmap = 2;
  const ClipboardFormat candidates[] = {kCfUnicodeText, html,     rtf,   kCfDib,
                                        kCfDibV5,       kCfHdrop, other, kCfText,
                                        kCfLocale,      mark,     ole,   numeric};
  // Formats that are content and plain memory; the others are never kept.
  auto content = [&](ClipboardFormat f) {
    return f != kCfText && f != mark && f != ole && f != numeric && f != kCfBitmap;
  };
  for (std::size_t k = 0; k < std::size(candidates); ++k) {
    const std::size_t i = (k + rotation) % std::size(candidates);
    const std::size_t n = std::min(lengths[i] * 4, rest.size());
    if (present & (1u << i)) {
      source.placed(candidates[i]);
      source.formats[candidates[i]].assign(rest.begin(), rest.begin() + n);
    }
    rest.remove_prefix(n);
  }
  if (present & 0x8000) {
    source.placed(kCfBitmap);
    source.formats[kCfBitmap] = {1, 2, 3, 4};
  }
  NoWaitClock clock;

  // The text read: never crashes, is valid UTF-8, and carries the units up to the first zero.
  // Checked in the other direction than the reader decodes: the text encoded back to UTF-16
  // gives those units again, each surrogate that is not half of a pair as one U+FFFD.
  if (auto text = read_clipboard_text(source, clock)) {
    if (!is_valid_utf8(*text)) __builtin_trap();
    const auto& bytes = source.formats[kCfUnicodeText];
    std::u16string units;
    for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
      const char16_t unit = static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
      if (unit == 0) break;
      units.push_back(unit);
    }
    auto high = [](char16_t u) { return u >= 0xD800 && u <= 0xDBFF; };
    auto low = [](char16_t u) { return u >= 0xDC00 && u <= 0xDFFF; };
    for (std::size_t i = 0; i < units.size(); ++i) {
      if (high(units[i]) && i + 1 < units.size() && low(units[i + 1])) {
        ++i;
      } else if (high(units[i]) || low(units[i])) {
        units[i] = u'\uFFFD';
      }
    }
    if (utf8_to_utf16(*text) != units) __builtin_trap();
    // What we write is what we read back.
    if (text->find('\0') == std::string::npos) {
      MemoryClipboard target;
      write_clipboard_text(target, clock, *text, true);
      if (read_clipboard_text(target, clock) != *text) __builtin_trap();
    }
  }

  // The snapshot: every content format with data, in the order placed, one image (V5 when
  // offered), each restored byte for byte, with the marks, into a clipboard that numbers names
  // anew. The inputs stay far below the bound, so nothing is dropped for size.
  const ClipboardSnapshot snapshot = take_clipboard_snapshot(source, clock);
  std::vector<ClipboardFormat> expected;
  const bool v5 = source.is_available(kCfDibV5);
  for (ClipboardFormat f : source.order) {
    if (!content(f) || (f == kCfDib && v5)) continue;
    if (auto bytes = source.read(f)) expected.push_back(f);
  }
  if (snapshot.entries.size() != expected.size()) __builtin_trap();
  MemoryClipboard target;
  target.register_format("Taken First");    // other ids than the source's
  target.formats[kCfUnicodeText] = {1, 2};  // replaced, not merged
  if (!restore_clipboard_snapshot(target, clock, snapshot)) __builtin_trap();
  const std::size_t marks = expected.empty() ? 0 : 3;
  if (target.formats.size() != expected.size() + marks) __builtin_trap();
  for (std::size_t i = 0; i < expected.size(); ++i) {
    const ClipboardFormat f = expected[i];
    const std::string name = source.format_name(f);
    const ClipboardFormat there = name.empty() ? f : target.register_format(name);
    if (target.formats[there] != source.formats[f]) __builtin_trap();
    if (target.order[i] != there) __builtin_trap();
  }
  if (marks != 0 && target.formats[target.register_format("CanIncludeInClipboardHistory")] !=
                        std::vector<std::uint8_t>{0, 0, 0, 0})
    __builtin_trap();
  // A clipboard held by somebody else: nothing saved, nothing changed.
  source.busy = true;
  if (!take_clipboard_snapshot(source, clock).entries.empty()) __builtin_trap();
  return 0;
}
