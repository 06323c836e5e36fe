// A helper process for the tests that need a second program:
//   instance_probe instance <identifier> <ready-file> <result-file>
//     takes the single-instance guard; the first instance writes "second launch" to result-file
//     when a later one hands over, then exits 0; a later instance exits 0 at once.
//   instance_probe installed-copy close|hang <ready-file> <closed-file>
//     stands in for the installed program with its message window; see installed_copy.
//   instance_probe hold-hotkey <ready-file> <release-file>
//     holds Control+Alt+J system-wide until release-file exists.
//   instance_probe context-build-fails
//     ends the way the program does when its application context cannot be built.
#include <windows.h>

#include <cstdio>
#include <memory>
#include <string>

#include "platform/windows/context_failure.hpp"
#include "platform/windows/message_window.hpp"
#include "platform/windows/single_instance.hpp"

namespace {

void write_file(const wchar_t* path, const char* text) {
  FILE* file = _wfopen(path, L"wb");
  if (file == nullptr) return;
  std::fputs(text, file);
  std::fclose(file);
}

// Probes end by themselves if the test that started them went away; 20 s is far beyond any test.
constexpr UINT kLifetimeMs = 20000;

int instance(const wchar_t* identifier, const wchar_t* ready, const wchar_t* result) {
  using corvane::win::SingleInstance;
  auto guard = SingleInstance::acquire(identifier);
  if (!guard) return 2;
  if (guard->role() == SingleInstance::Role::HandedOver) return 0;
  auto window = corvane::win::MessageWindow::create(SingleInstance::window_class_name(identifier));
  if (!window) return 2;
  (*window)->set_second_launch_handler([result] {
    write_file(result, "second launch");
    PostQuitMessage(0);
  });
  SetTimer(nullptr, 0, kLifetimeMs, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(3); });
  write_file(ready, "ready");
  return corvane::win::run_message_loop();
}

// The installed program as an installer meets it: running from the install folder (so its
// file is in use) with the program's message window, which quits when asked to close
// (answer "close": writes closed-file first) or ignores that (answer "hang").
int installed_copy(const wchar_t* answer, const wchar_t* ready, const wchar_t* closed) {
  using corvane::win::SingleInstance;
  const std::wstring class_name = SingleInstance::window_class_name(L"com.corvane.desktop");
  std::unique_ptr<corvane::win::MessageWindow> window;
  if (std::wstring(answer) == L"close") {
    auto created = corvane::win::MessageWindow::create(class_name);
    if (!created) return 2;
    window = std::move(*created);
  } else {
    WNDCLASSEXW window_class{};
    window_class.cbSize = sizeof(window_class);
    window_class.lpfnWndProc = [](HWND w, UINT message, WPARAM wparam, LPARAM lparam) -> LRESULT {
      if (message == WM_CLOSE) return 0;
      return DefWindowProcW(w, message, wparam, lparam);
    };
    window_class.hInstance = GetModuleHandleW(nullptr);
    window_class.lpszClassName = class_name.c_str();
    RegisterClassExW(&window_class);
    if (CreateWindowExW(WS_EX_TOOLWINDOW, class_name.c_str(), L"", WS_POPUP, 0, 0, 0, 0, nullptr,
                        nullptr, window_class.hInstance, nullptr) == nullptr) {
      return 2;
    }
  }
  // Longer than the others: an installer's wait for it (ten seconds) comes on top of Wine's start.
  SetTimer(nullptr, 0, 3 * kLifetimeMs, [](HWND, UINT, UINT_PTR, DWORD) { PostQuitMessage(3); });
  write_file(ready, "ready");
  const int status = corvane::win::run_message_loop();
  if (status == 0) write_file(closed, "closed");
  return status;
}

int hold_hotkey(const wchar_t* ready, const wchar_t* release) {
  if (!RegisterHotKey(nullptr, 1, MOD_CONTROL | MOD_ALT | 0x4000, 'J')) return 2;
  write_file(ready, "ready");
  for (UINT waited = 0; waited < kLifetimeMs; waited += 20) {
    if (GetFileAttributesW(release) != INVALID_FILE_ATTRIBUTES) break;
    Sleep(20);
  }
  UnregisterHotKey(nullptr, 1);
  return 0;
}

int context_build_fails() {
  return corvane::win::report_context_failure("the embedded page has no index.html");
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"instance" && argc == 5) return instance(argv[2], argv[3], argv[4]);
  if (mode == L"hold-hotkey" && argc == 4) return hold_hotkey(argv[2], argv[3]);
  if (mode == L"installed-copy" && argc == 5) return installed_copy(argv[2], argv[3], argv[4]);
  if (mode == L"context-build-fails") return context_build_fails();
  std::fputs("usage: instance_probe instance|hold-hotkey|installed-copy|context-build-fails ...\n",
             stderr);
  return 2;
}
