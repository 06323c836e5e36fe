// The user's clipboard over many cycles of the Windows clipboard implementation: another
// program holds text, HTML, an image and a file list at once; each cycle takes the snapshot a
// grab or a paste takes, writes a result the way a paste does (rendered when the target reads
// it), lets a target read it, restores the snapshot, and then reads every format a program
// could ask for and compares it byte for byte with what was there before the first cycle.
// Prints how many cycles held every format. Runs under Wine here (bench/fault/win32-clipboard-
// cycles), on Windows as it is.
//   bench_fault_win32_clipboard_cycles.exe [cycles=100]
#include <windows.h>
#include <shlobj.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "clipboard_owner_thread.hpp"
#include "platform/windows/clipboard_access.hpp"
#include "platform/windows/message_window.hpp"
#include "platform/windows/win32_clipboard.hpp"

namespace {

using namespace corvane;
using namespace corvane::win;
using Bytes = std::vector<std::uint8_t>;

template <typename T>
Bytes bytes_of_struct(const T& value) {
  return Bytes(reinterpret_cast<const std::uint8_t*>(&value),
               reinterpret_cast<const std::uint8_t*>(&value) + sizeof(value));
}

Bytes html_fragment() {
  const std::string body = "<b>지난주</b> 회의록 &amp; 링크";
  const std::string head_template =
      "Version:0.9\r\nStartHTML:%010d\r\nEndHTML:%010d\r\nStartFragment:%010d\r\n"
      "EndFragment:%010d\r\n";
  const std::string open = "<html><body><!--StartFragment-->";
  const std::string close = "<!--EndFragment--></body></html>";
  const int head_size = 105;  // the template above with its four ten-digit numbers
  char head[128];
  std::snprintf(head, sizeof head, head_template.c_str(), head_size,
                head_size + static_cast<int>(open.size() + body.size() + close.size()),
                head_size + static_cast<int>(open.size()),
                head_size + static_cast<int>(open.size() + body.size()));
  const std::string whole = head + open + body + close;
  return Bytes(whole.begin(), whole.end());
}

Bytes image() {
  BITMAPINFOHEADER header{};
  header.biSize = sizeof(header);
  header.biWidth = 2;
  header.biHeight = 2;
  header.biPlanes = 1;
  header.biBitCount = 32;
  header.biCompression = BI_RGB;
  header.biSizeImage = 16;
  Bytes data = bytes_of_struct(header);
  for (std::uint8_t b : {0x10, 0x20, 0x30, 0xFF, 0x40, 0x50, 0x60, 0xFF, 0x70, 0x80, 0x90, 0xFF,
                         0xA0, 0xB0, 0xC0, 0xFF})
    data.push_back(b);
  return data;
}

Bytes file_list() {
  DROPFILES header{};
  header.pFiles = sizeof(header);
  header.fWide = TRUE;
  Bytes data = bytes_of_struct(header);
  for (wchar_t c : std::wstring_view(L"C:\\회의록.txt\0C:\\보고서.docx\0\0", 24)) {
    data.push_back(static_cast<std::uint8_t>(c & 0xFF));
    data.push_back(static_cast<std::uint8_t>(c >> 8));
  }
  return data;
}

// Every format a reader can get, as bytes (Windows synthesises some from others).
std::map<ClipboardFormat, Bytes> readable(ClipboardPrimitives& other,
                                          const std::vector<ClipboardFormat>& formats) {
  std::map<ClipboardFormat, Bytes> out;
  if (!open_clipboard_retrying(other, system_clock())) return out;
  for (ClipboardFormat format : formats) {
    if (auto data = other.read(format)) out[format] = std::move(*data);
  }
  other.close();
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  const int cycles = argc > 1 ? std::atoi(argv[1]) : 100;
  // The cycles run on this thread, as the program's workers do.
  OwnerThread owner(L"CorvaneClipboardCyclesBench");
  if (!owner.started()) {
    std::fprintf(stderr, "the message window or its clipboard could not be made\n");
    return 2;
  }
  Win32ClipboardPrimitives other;  // another program, without a window of ours
  const ClipboardFormat html = other.register_format(kHtmlFormatName);
  if (!open_clipboard_retrying(other, system_clock())) {
    std::fprintf(stderr, "the clipboard could not be opened\n");
    return 2;
  }
  other.empty();
  const bool placed = other.set(kCfUnicodeText, encode_clipboard_text("지난주 회의록 링크\r\n")) &&
                      other.set(html, html_fragment()) && other.set(kCfDib, image()) &&
                      other.set(kCfHdrop, file_list());
  other.close();
  if (!placed) {
    std::fprintf(stderr, "the user's clipboard could not be placed\n");
    return 2;
  }
  const std::vector<ClipboardFormat> formats{kCfUnicodeText, html, kCfDib, kCfDibV5, kCfHdrop};
  const auto before = readable(other, formats);
  std::printf("formats held before the first cycle: %zu (text, HTML, DIB, DIBV5, file list)\n",
              before.size());

  int held = 0, failed = 0;
  const auto started = std::chrono::steady_clock::now();
  for (int cycle = 1; cycle <= cycles; ++cycle) {
    Win32Clipboard& clipboard = owner.clipboard();
    const ClipboardSnapshot snapshot = clipboard.take_snapshot();
    std::string result = "다듬은 글 ";
    result += std::to_string(cycle);
    const auto written = clipboard.write_text(result, /*exclude_from_history=*/true);
    // The target reads the paste: rendered on the owner's thread at this read.
    std::optional<Bytes> pasted;
    if (open_clipboard_retrying(other, system_clock())) {
      pasted = other.read(kCfUnicodeText);
      other.close();
    }
    const bool paste_read = pasted && *pasted == encode_clipboard_text(result);
    clipboard.restore_snapshot(snapshot);
    const auto after = readable(other, formats);
    std::string differing;
    for (const auto& [format, data] : before) {
      const auto found = after.find(format);
      if (found == after.end() || found->second != data) {
        differing += ' ';
        differing += std::to_string(format);
      }
    }
    if (after.size() != before.size()) differing += " (count)";
    if (paste_read && differing.empty()) {
      ++held;
    } else {
      ++failed;
      std::fprintf(stderr, "cycle %d: paste read %s, write %d, differing formats:%s\n", cycle,
                   paste_read ? "right" : "wrong", static_cast<int>(written.written),
                   differing.c_str());
      if (failed >= 5) break;
    }
  }
  const double seconds =
      std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
  std::printf("cycles run             %d\n", held + failed);
  std::printf("cycles held byte-exact %d\n", held);
  std::printf("cycles failed          %d\n", failed);
  std::printf("seconds                %.1f\n", seconds);
  return failed == 0 ? 0 : 1;
}
