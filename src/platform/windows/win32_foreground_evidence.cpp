#include "platform/windows/win32_foreground_evidence.hpp"

#include <chrono>
#include <string_view>
#include <thread>

#include "platform/windows/wide_text.hpp"

namespace corvane::win {

namespace {

DWORD process_of(HWND window) {
  DWORD process_id = 0;
  if (window != nullptr) GetWindowThreadProcessId(window, &process_id);
  return process_id;
}

// Closes the clipboard when the read is over, whatever happened in it.
class OpenedClipboard {
 public:
  OpenedClipboard() {
    // Another program (the one that just copied, a clipboard manager) may hold it for a
    // moment; a few short tries cover that without holding the grab up.
    for (int attempt = 0; attempt < 5 && !open_; ++attempt) {
      open_ = OpenClipboard(nullptr) != FALSE;
      if (!open_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
  }
  ~OpenedClipboard() {
    if (open_) CloseClipboard();
  }
  OpenedClipboard(const OpenedClipboard&) = delete;
  OpenedClipboard& operator=(const OpenedClipboard&) = delete;
  bool open() const { return open_; }

 private:
  bool open_ = false;
};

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
  OpenedClipboard clipboard;
  if (!clipboard.open()) return std::nullopt;
  const HANDLE data = GetClipboardData(format);
  if (data == nullptr) return std::nullopt;
  const SIZE_T size = GlobalSize(data);
  if (size == 0 || size > kMarkLimit) return std::nullopt;
  const void* bytes = GlobalLock(data);
  if (bytes == nullptr) return std::nullopt;
  std::string copy(static_cast<const char*>(bytes), size);
  GlobalUnlock(data);
  // Text formats end in a NUL the size counts; the JSON reader wants none of it.
  while (!copy.empty() && copy.back() == '\0') copy.pop_back();
  return copy;
}

}  // namespace corvane::win
