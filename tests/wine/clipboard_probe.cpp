// A second program for the paste tests, standing for the applications around a paste:
//   clipboard_probe target <delay-ms|never> <ready-file> <result-file> [<window-class>]
//     a window in the foreground, like the editor a paste goes into. When Control+V reaches
//     it, it writes <result-file>.chord, waits delay-ms, reads the clipboard's text with its
//     window as the opener, as an editor does, and writes the text's bytes to result-file.
//     "never": it notes the chord and never reads.
//     With a window class (a terminal's): the chords are Control+Shift+V and Control+Shift+C,
//     the latter copying the terminal's selection (kTerminalSelection); a Control+C or
//     Control+V without Shift, which would interrupt or garble the program running in a
//     terminal, writes <result-file>.interrupt.
//   clipboard_probe monitor <ready-file> <result-file>
//     a clipboard listener in the background that reads the text at every change, heedless of
//     the formats that ask monitors to leave it alone, and writes the last bytes it read.
// Each writes ready-file once it is in place and ends by itself after 20 s at most.
#include <windows.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Probes end by themselves if the test that started them went away; 20 s is far beyond any test.
constexpr UINT kLifetimeMs = 20000;
constexpr UINT_PTR kReadTimer = 1;

// What the terminal has selected, as UTF-16 with its terminator.
constexpr wchar_t kTerminalSelection[] = L"터미널에서 고른 글";

std::wstring result_file;
std::wstring chord_file;
bool terminal = false;
UINT read_delay_ms = 0;
bool reads = true;

// Written aside and moved into place, so the test never sees half a file.
void write_file(const std::wstring& path, const std::vector<BYTE>& bytes) {
  const std::wstring part = path + L".part";
  HANDLE file = CreateFileW(part.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                            FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(file);
  MoveFileExW(part.c_str(), path.c_str(), MOVEFILE_REPLACE_EXISTING);
}

std::vector<BYTE> read_clipboard_text(HWND window) {
  // Another opener may hold it for a moment, as for any application.
  bool open = false;
  for (int attempt = 0; attempt < 50 && !(open = OpenClipboard(window) != FALSE); ++attempt) {
    Sleep(20);
  }
  std::vector<BYTE> bytes;
  if (!open) return bytes;
  if (HANDLE data = GetClipboardData(CF_UNICODETEXT); data != nullptr) {
    if (const void* locked = GlobalLock(data); locked != nullptr) {
      const auto* begin = static_cast<const BYTE*>(locked);
      bytes.assign(begin, begin + GlobalSize(data));
      GlobalUnlock(data);
    }
  }
  CloseClipboard();
  return bytes;
}

void copy_selection(HWND window) {
  if (!OpenClipboard(window)) return;
  EmptyClipboard();
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, sizeof(kTerminalSelection)); memory != nullptr) {
    std::memcpy(GlobalLock(memory), kTerminalSelection, sizeof(kTerminalSelection));
    GlobalUnlock(memory);
    if (SetClipboardData(CF_UNICODETEXT, memory) == nullptr) GlobalFree(memory);
  }
  CloseClipboard();
}

LRESULT CALLBACK target_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  switch (message) {
    case WM_KEYDOWN: {
      const bool control = (GetKeyState(VK_CONTROL) & 0x8000) != 0;
      const bool shift = (GetKeyState(VK_SHIFT) & 0x8000) != 0;
      if (!control || (wparam != 'V' && wparam != 'C')) return 0;
      if (terminal && !shift) {
        write_file(result_file + L".interrupt", {static_cast<BYTE>(wparam)});
        return 0;
      }
      if (wparam == 'C') {
        if (terminal) copy_selection(window);
        return 0;
      }
      write_file(chord_file, {'V'});
      if (reads) SetTimer(window, kReadTimer, read_delay_ms, nullptr);
      return 0;
    }
    case WM_TIMER:
      if (wparam != kReadTimer) break;
      KillTimer(window, kReadTimer);
      write_file(result_file, read_clipboard_text(window));
      PostQuitMessage(0);
      return 0;
    default: break;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

LRESULT CALLBACK monitor_procedure(HWND window, UINT message, WPARAM wparam, LPARAM lparam) {
  if (message == WM_CLIPBOARDUPDATE) {
    if (IsClipboardFormatAvailable(CF_UNICODETEXT)) {
      write_file(result_file, read_clipboard_text(window));
    }
    return 0;
  }
  return DefWindowProcW(window, message, wparam, lparam);
}

HWND create_window(const wchar_t* class_name, WNDPROC procedure, bool visible) {
  WNDCLASSW window_class{};
  window_class.lpfnWndProc = procedure;
  window_class.hInstance = GetModuleHandleW(nullptr);
  window_class.lpszClassName = class_name;
  RegisterClassW(&window_class);
  return CreateWindowExW(0, class_name, L"probe", visible ? WS_OVERLAPPEDWINDOW : 0, 50, 50, 300,
                         200, nullptr, nullptr, window_class.hInstance, nullptr);
}

int run(HWND window, const std::wstring& ready) {
  SetTimer(nullptr, 0, kLifetimeMs, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(3); });
  write_file(ready, {'r'});
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  DestroyWindow(window);
  return static_cast<int>(message.wParam);
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"target" && (argc == 5 || argc == 6)) {
    terminal = argc == 6;
    reads = std::wstring(argv[2]) != L"never";
    read_delay_ms = reads ? static_cast<UINT>(std::wcstoul(argv[2], nullptr, 10)) : 0;
    result_file = argv[4];
    chord_file = result_file + L".chord";
    HWND window = create_window(terminal ? argv[5] : L"CorvaneProbeTarget", target_procedure, true);
    if (window == nullptr) return 2;
    ShowWindow(window, SW_SHOW);
    SetForegroundWindow(window);
    SetFocus(window);
    return run(window, argv[3]);
  }
  if (mode == L"monitor" && argc == 4) {
    result_file = argv[3];
    HWND window = create_window(L"CorvaneProbeMonitor", monitor_procedure, false);
    if (window == nullptr || !AddClipboardFormatListener(window)) return 2;
    return run(window, argv[2]);
  }
  return 2;
}
