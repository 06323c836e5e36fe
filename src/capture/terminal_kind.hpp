// Which windows are terminals, and how each kind is copied from and pasted into. A terminal
// reads Ctrl+C as "interrupt the program" and Ctrl+V as a literal control character, so the
// chords every other application understands must never reach one.
#pragma once

#include <string_view>

#include "platform/desktop.hpp"

namespace corvane {

enum class TerminalKind {
  None,             // not a terminal: Ctrl+C and Ctrl+V
  CopyPasteChords,  // a terminal with Ctrl+Shift+C and Ctrl+Shift+V
  XtermLike,        // selection on PRIMARY, pasted from PRIMARY with Shift+Insert
};

// From the window's class (X11 WM_CLASS class or Win32 class name), compared without regard
// to case; one table for both systems.
TerminalKind terminal_kind(std::string_view window_class);

// Whether a window (0 for none) is a terminal, by its class.
bool is_terminal_window(Foreground& foreground, WindowHandle window);

// The chord that copies a selection in a window of this kind.
KeyChord copy_chord(TerminalKind kind);
// The chord that pastes the clipboard (or, for xterm-like terminals, PRIMARY) into it.
KeyChord paste_chord(TerminalKind kind);

}  // namespace corvane
