// The foreground window and the name of the program that owns it.
#pragma once

#include <windows.h>

#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "platform/desktop.hpp"

namespace corvane::win {

inline WindowHandle to_window_handle(HWND window) {
  return static_cast<WindowHandle>(reinterpret_cast<std::uintptr_t>(window));
}
inline HWND to_hwnd(WindowHandle window) {
  return reinterpret_cast<HWND>(static_cast<std::uintptr_t>(window));
}

// The executable file name of the process ("notepad.exe"), or "pid:N" when it cannot be
// queried.
std::string process_image_name(DWORD process_id);
// The executable file name of the foreground window's process; "unknown" without one.
std::string foreground_app_name();

// log: one line for the diagnostics log (a refused activation); empty: none.
std::unique_ptr<Foreground> create_win32_foreground(std::function<void(std::string_view)> log = {});

}  // namespace corvane::win
