#include "platform/windows/win32_foreground_activation.hpp"

namespace corvane::win {

bool bring_to_foreground(HWND window, const ForegroundCalls& calls) {
  if (window == nullptr) return false;
  if (calls.get_foreground() == window) return true;
  calls.set_foreground(window);
  if (calls.get_foreground() == window) return true;

  HWND current = calls.get_foreground();
  const DWORD own_thread = GetCurrentThreadId();
  const DWORD foreground_thread = current != nullptr ? calls.window_thread(current) : 0;
  if (foreground_thread == 0 || foreground_thread == own_thread) return false;
  // Attached only for the two calls and always detached again: an input queue left shared
  // would tie our UI thread to the other program's for good.
  if (!calls.attach_input(own_thread, foreground_thread, TRUE)) return false;
  BringWindowToTop(window);
  calls.set_foreground(window);
  calls.attach_input(own_thread, foreground_thread, FALSE);
  return calls.get_foreground() == window;
}

}  // namespace corvane::win
