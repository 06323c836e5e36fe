// A helper process for the loading tests, copied to where a test needs it:
//   loader_probe planted default|restricted
//     loads corvane_planted.dll by name (a copy of fake_loader.dll beside the probe), after
//     restricting the DLL search as the program does when `restricted`; exits 0 if it loaded.
//   loader_probe webview2 <result-file>
//     creates the WebView2 environment as the program does and writes how that ended.
#include <windows.h>

#include <cstdio>
#include <filesystem>
#include <string>

#include "platform/windows/dll_search.hpp"
#include "platform/windows/webview2_runtime.hpp"

int wmain(int argc, wchar_t** argv) {
  const std::wstring mode = argc > 1 ? argv[1] : L"";
  if (mode == L"planted" && argc == 3) {
    if (std::wstring(argv[2]) == L"restricted" && !corvane::win::restrict_dll_search()) return 2;
    return LoadLibraryW(L"corvane_planted.dll") != nullptr ? 0 : 1;
  }
  if (mode == L"webview2" && argc == 3) {
    const auto profile = std::filesystem::temp_directory_path() / L"corvane-loader-probe";
    const auto environment = corvane::win::create_webview2_environment(profile.wstring());
    FILE* out = _wfopen(argv[2], L"wb");
    if (out == nullptr) return 2;
    std::fputs(environment ? "created" : environment.error().c_str(), out);
    std::fclose(out);
    return 0;
  }
  std::fputs("usage: loader_probe planted default|restricted | webview2 <result-file>\n", stderr);
  return 2;
}
