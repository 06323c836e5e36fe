/*
 * Maps a window's class to a terminal kind through one constant table, and the kind to the chords
 * for copying and pasting. The grab and the paste both look the kind up first and then ask for
 * their chord, so a new terminal needs only a table row. A class that matches no row is treated as
 * an ordinary application and gets the plain Ctrl chords.
 */
#include "capture/terminal_kind.hpp"

#include <algorithm>
#include <array>
#include <cctype>

namespace corvane {

namespace {

struct KnownTerminal {
  std::string_view window_class;
  TerminalKind kind;
};

// Window classes as the terminals set them. X11 terminals all own PRIMARY while text is
// selected; the xterm family pastes only from it (Shift+Insert), the others also have
// Ctrl+Shift+V for the clipboard. The Windows console host and Windows Terminal copy and paste
// with Ctrl+Shift+C/V.
constexpr std::array kKnownTerminals = {
    KnownTerminal{"XTerm", TerminalKind::XtermLike},
    KnownTerminal{"UXTerm", TerminalKind::XtermLike},
    KnownTerminal{"URxvt", TerminalKind::XtermLike},
    KnownTerminal{"Rxvt", TerminalKind::XtermLike},
    KnownTerminal{"Aterm", TerminalKind::XtermLike},
    KnownTerminal{"Eterm", TerminalKind::XtermLike},
    KnownTerminal{"st", TerminalKind::CopyPasteChords},
    KnownTerminal{"st-256color", TerminalKind::CopyPasteChords},
    KnownTerminal{"Gnome-terminal", TerminalKind::CopyPasteChords},
    KnownTerminal{"org.gnome.Console", TerminalKind::CopyPasteChords},
    KnownTerminal{"kgx", TerminalKind::CopyPasteChords},
    KnownTerminal{"konsole", TerminalKind::CopyPasteChords},
    KnownTerminal{"Xfce4-terminal", TerminalKind::CopyPasteChords},
    KnownTerminal{"Tilix", TerminalKind::CopyPasteChords},
    KnownTerminal{"Terminator", TerminalKind::CopyPasteChords},
    KnownTerminal{"Alacritty", TerminalKind::CopyPasteChords},
    KnownTerminal{"kitty", TerminalKind::CopyPasteChords},
    KnownTerminal{"org.wezfurlong.wezterm", TerminalKind::CopyPasteChords},
    KnownTerminal{"Lxterminal", TerminalKind::CopyPasteChords},
    KnownTerminal{"Mate-terminal", TerminalKind::CopyPasteChords},
    KnownTerminal{"qterminal", TerminalKind::CopyPasteChords},
    KnownTerminal{"terminology", TerminalKind::CopyPasteChords},
    KnownTerminal{"Sakura", TerminalKind::CopyPasteChords},
    KnownTerminal{"Guake", TerminalKind::CopyPasteChords},
    KnownTerminal{"Tilda", TerminalKind::CopyPasteChords},
    KnownTerminal{"Roxterm", TerminalKind::CopyPasteChords},
    KnownTerminal{"Terminal", TerminalKind::CopyPasteChords},  // elementary, Pantheon
    KnownTerminal{"foot", TerminalKind::CopyPasteChords},
    KnownTerminal{"ConsoleWindowClass", TerminalKind::CopyPasteChords},
    KnownTerminal{"CASCADIA_HOSTING_WINDOW_CLASS", TerminalKind::CopyPasteChords},
};

// Lengths must match too, so this is never a prefix test. The casts matter because std::tolower is
// undefined for negative char values, which bytes outside ASCII can be.
bool same_ignoring_case(std::string_view a, std::string_view b) {
  return std::ranges::equal(a, b, [](char x, char y) {
    return std::tolower(static_cast<unsigned char>(x)) ==
           std::tolower(static_cast<unsigned char>(y));
  });
}

}  // namespace

// The whole class has to match: "st" does not cover "st-256color", which is why both have a row,
// while "xterm" finds "XTerm". An empty class matches no row and gives None.
TerminalKind terminal_kind(std::string_view window_class) {
  for (const KnownTerminal& known : kKnownTerminals) {
    if (same_ignoring_case(known.window_class, window_class)) return known.kind;
  }
  return TerminalKind::None;
}

// The zero test comes first, so the class is never asked for when there is no window.
bool is_terminal_window(Foreground& foreground, WindowHandle window) {
  return window != 0 && terminal_kind(foreground.window_class(window)) != TerminalKind::None;
}

// XtermLike shares Ctrl+Shift+C with the other terminals; the grab sends it only when PRIMARY
// could not be read for the window.
KeyChord copy_chord(TerminalKind kind) {
  if (kind == TerminalKind::None) return KeyChord{.key = ChordKey::C};
  return KeyChord{.control = true, .shift = true, .key = ChordKey::C};
}

// Control is left to KeyChord's default in the None chords, so Shift+Insert has to switch it off
// explicitly. The paste must pick its clipboard by the same kind, since XtermLike takes the text
// from PRIMARY where there is one.
KeyChord paste_chord(TerminalKind kind) {
  switch (kind) {
    case TerminalKind::None: return KeyChord{.key = ChordKey::V};
    case TerminalKind::CopyPasteChords:
      return KeyChord{.control = true, .shift = true, .key = ChordKey::V};
    case TerminalKind::XtermLike:
      return KeyChord{.control = false, .shift = true, .key = ChordKey::Insert};
  }
  // Reached only by a value outside the enumerators, which is then handled like None.
  return KeyChord{.key = ChordKey::V};
}

}  // namespace corvane
