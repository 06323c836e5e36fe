// Wine's Win32 differs from Windows in a few details the tests must not pin on either side.
#pragma once

#include <windows.h>

namespace corvane::win::testing {

inline bool running_under_wine() {
  HMODULE ntdll = GetModuleHandleW(L"ntdll.dll");
  return ntdll != nullptr && GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace corvane::win::testing
