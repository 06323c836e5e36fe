// Failure texts for Win32 and COM calls: what failed, followed by the system's own code, so a
// report from a user's machine can be looked up.
#pragma once

#include <windows.h>

#include <cstdio>
#include <string>

namespace corvane::win {

// "<what> failed (error N)" with the thread's last Win32 error: call it straight after the
// failed call, before anything else can overwrite that error.
inline std::string last_error(const char* what) {
  return std::string(what) + " failed (error " + std::to_string(GetLastError()) + ")";
}

// "<what> (0x8007000E)": an HRESULT in the form Windows' documentation lists them.
inline std::string hresult_error(const char* what, HRESULT result) {
  char code[16];
  std::snprintf(code, sizeof code, "0x%08lX", static_cast<unsigned long>(result));
  return std::string(what) + " (" + code + ")";
}

}  // namespace corvane::win
