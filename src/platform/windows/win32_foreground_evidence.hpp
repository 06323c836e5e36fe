// What the grab and the paste ask the system about the window in front beyond its handle:
// whether the keyboard is in it, whose the clipboard is, the small marks an editor puts beside
// its copy, and what UI Automation says about the focused element's selection.
#pragma once

#include <windows.h>

#include <optional>
#include <string>
#include <string_view>

namespace corvane::win {

// The window is the foreground window and its thread's keyboard focus is in it.
bool window_has_focus(HWND window);
// Whether the clipboard's owner window belongs to window's process; nothing when the owner is
// unknown (a program that opened the clipboard without a window of its own).
std::optional<bool> clipboard_owned_by_process_of(HWND window);
// One registered clipboard format's bytes, when present and small.
std::optional<std::string> clipboard_format_bytes(std::string_view name);
// UI Automation's text pattern on the focused element of window: true when its selection is a
// bare caret; nothing when the element offers no text pattern, is not in window, or does not
// answer quickly.
std::optional<bool> automation_selection_empty(HWND window);

}  // namespace corvane::win
