#include "platform/windows/win32_foreground_evidence.hpp"

#include <string_view>

#include "core/clock.hpp"
#include "platform/windows/clipboard_access.hpp"
#include "platform/windows/wide_text.hpp"
#include "platform/windows/win32_clipboard.hpp"

namespace corvane::win {

namespace {

DWORD process_of(HWND window) {
  DWORD process_id = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &process_id);
  return process_id;
}

// Marks are a few hundred bytes; anything much larger is not a mark and is not copied.
constexpr SIZE_T kMarkLimit = 64 * 1024;

}  // namespace

bool window_has_focus(HWND window) {
  if (window == nullptr || GetForegroundWindow() != window) return false;
  GUITHREADINFO info{};
  info.cbSize = sizeof(info);
  const DWORD thread = GetWindowThreadProcessId(window, nullptr);
  // Without the thread's state the foreground is all there is to go by.
  if (!GetGUIThreadInfo(thread, &info)) return true;
  // No focus window on that thread (a console's, a frame hosting another thread's content):
  // the keys go to the foreground window's input, which is all that can be known.
  if (info.hwndFocus == nullptr) return true;
  return info.hwndFocus == window || IsChild(window, info.hwndFocus) != FALSE;
}

std::optional<bool> clipboard_owned_by_process_of(HWND window) {
  const HWND owner = GetClipboardOwner();
  if (owner == nullptr) return std::nullopt;
  const DWORD owner_process = process_of(owner);
  if (owner_process == process_of(window)) return true;
  // A store app's frame belongs to the frame host; the app itself, which copies, runs in the
  // process of the core window inside it.
  struct Search {
    DWORD owner_process;
    bool found = false;
  } search{owner_process};
  EnumChildWindows(
      window,
      [](HWND child, LPARAM data) -> BOOL {
        auto& s = *reinterpret_cast<Search*>(data);
        wchar_t name[64];
        if (GetClassNameW(child, name, 64) > 0 &&
            std::wstring_view(name) == L"Windows.UI.Core.CoreWindow" &&
            process_of(child) == s.owner_process) {
          s.found = true;
          return FALSE;
        }
        return TRUE;
      },
      reinterpret_cast<LPARAM>(&search));
  return search.found;
}

std::optional<std::string> clipboard_format_bytes(std::string_view name) {
  const UINT format = RegisterClipboardFormatW(to_wide(name).c_str());
  if (format == 0 || !IsClipboardFormatAvailable(format)) return std::nullopt;
  Win32ClipboardPrimitives clipboard;
  OpenClipboardScope scope(clipboard, system_clock());
  if (!scope.is_open()) return std::nullopt;
  const auto bytes = clipboard.read(format);
  if (!bytes || bytes->size() > kMarkLimit) return std::nullopt;
  std::string copy(bytes->begin(), bytes->end());
  // Text formats end in a NUL the size counts; the JSON reader wants none of it.
  while (!copy.empty() && copy.back() == '\0') copy.pop_back();
  return copy;
}

}  // namespace corvane::win
