// The Windows clipboard rules, built natively: whatever formats another program put on the
// clipboard and whatever their bytes (CF_HTML with any offsets, any DROPFILES, any DIB header,
// UTF-16 with odd lengths and lone surrogates), the snapshot saves the five families in order
// within the bound and puts each back byte for byte, and the text read never crashes.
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
    formats[f].assign(bytes.begin(), bytes.end());
    return true;
  }
  // Placed without data, as a delayed rendering places it: present, nothing to read yet.
  bool set_delayed(ClipboardFormat f) override {
    formats[f].clear();
    return true;
  }
  void empty() override { formats.clear(); }
  ClipboardFormat register_format(std::string_view name) override {
    auto [it, added] =
        names.try_emplace(std::string(name), 0xC000 + static_cast<ClipboardFormat>(names.size()));
    return it->second;
  }
  std::uint32_t sequence_number() override { return 1; }

  bool busy = false;
  std::map<ClipboardFormat, std::vector<std::uint8_t>> formats;
  std::map<std::string, ClipboardFormat, std::less<>> names;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::FuzzInput input(data, size);
  const std::uint8_t present = input.byte();  // which of the candidate formats are offered
  const auto lengths = input.lengths(7, 64);
  std::string_view rest = input.rest();

  MemoryClipboard source;
  const ClipboardFormat html = source.register_format(kHtmlFormatName);
  const ClipboardFormat rtf = source.register_format(kRichTextFormatName);
  const ClipboardFormat other = source.register_format("Some Other Format");
  const ClipboardFormat candidates[] = {kCfUnicodeText, html,     rtf,  kCfDib,
                                        kCfDibV5,       kCfHdrop, other};
  for (std::size_t i = 0; i < std::size(candidates); ++i) {
    const std::size_t n = std::min(lengths[i] * 4, rest.size());
    if (present & (1u << i)) source.formats[candidates[i]].assign(rest.begin(), rest.begin() + n);
    rest.remove_prefix(n);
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

  // The snapshot: the families in saving order, one image (V5 when offered), never the
  // unknown format, each restored byte for byte into a clipboard that numbers names anew.
  const ClipboardSnapshot snapshot = take_clipboard_snapshot(source, clock);
  std::vector<ClipboardFormat> expected;
  const ClipboardFormat image = source.is_available(kCfDibV5) ? kCfDibV5 : kCfDib;
  for (ClipboardFormat f : {kCfUnicodeText, html, rtf, image, kCfHdrop}) {
    if (auto bytes = source.read(f)) expected.push_back(f);
  }
  if (snapshot.entries.size() != expected.size()) __builtin_trap();
  MemoryClipboard target;
  target.register_format("Taken First");    // other ids than the source's
  target.formats[kCfUnicodeText] = {1, 2};  // replaced, not merged
  if (!restore_clipboard_snapshot(target, clock, snapshot)) __builtin_trap();
  if (target.formats.size() != expected.size()) __builtin_trap();
  for (ClipboardFormat f : expected) {
    const ClipboardFormat there = f == html  ? target.register_format(kHtmlFormatName)
                                  : f == rtf ? target.register_format(kRichTextFormatName)
                                             : f;
    if (target.formats[there] != source.formats[f]) __builtin_trap();
  }
  // A clipboard held by somebody else: nothing saved, nothing changed.
  source.busy = true;
  if (!take_clipboard_snapshot(source, clock).entries.empty()) __builtin_trap();
  return 0;
}
