// Taking the foreground for one of our windows, or handing it back to the user's. Windows lets a
// process set the foreground window only while it may (it had the last input, or was allowed by
// the process that had it); a key release or a mouse move between the shortcut and the popup
// takes that right away, and SetForegroundWindow then only flashes the taskbar.
#pragma once

#include <windows.h>

#include <functional>

namespace corvane::win {

// The calls the activation makes: the system's in the program, refusing ones in a test.
struct ForegroundCalls {
  std::function<BOOL(HWND)> set_foreground = [](HWND w) { return SetForegroundWindow(w); };
  std::function<HWND()> get_foreground = [] { return GetForegroundWindow(); };
  std::function<DWORD(HWND)> window_thread = [](HWND w) {
    return GetWindowThreadProcessId(w, nullptr);
  };
  std::function<BOOL(DWORD, DWORD, BOOL)> attach_input = [](DWORD from, DWORD to, BOOL attach) {
    return AttachThreadInput(from, to, attach);
  };
};

// Makes window the foreground window: asked directly first; when the system refuses, asked
// again with this thread's input attached to the current foreground window's thread (input
// processed together shares the right to activate), the documented way for a program whose
// window the user asked for. True when window is the foreground window afterwards, which is
// checked, never assumed from a call's result.
bool bring_to_foreground(HWND window, const ForegroundCalls& calls = {});

}  // namespace corvane::win
