// Terminals: which windows are terminals, and that a grab or paste never sends one Ctrl+C or
// Ctrl+V.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "capture/capture.hpp"
#include "capture/terminal_kind.hpp"
#include "fake_desktop.hpp"

namespace corvane::testing {
namespace {

constexpr WindowHandle kTerminal = 0x700;
const std::string kRewrite = "확인 부탁드립니다.";

// The class is compared whole and without regard to case: "xterm" matches, "XTerminal" does not,
// and an empty class is None. The kind then picks the chord, so a terminal class missing from the
// table would get plain Ctrl+C, which a terminal takes as an interrupt.
TEST(TerminalKindTable, DecidesByWindowClassOnBothSystems) {
  struct Case {
    std::string_view window_class;
    TerminalKind kind;
  };
  for (const Case& c : {
           // X11 WM_CLASS classes as the terminals set them
           Case{"XTerm", TerminalKind::XtermLike},
           Case{"URxvt", TerminalKind::XtermLike},
           Case{"Xfce4-terminal", TerminalKind::CopyPasteChords},
           Case{"Gnome-terminal", TerminalKind::CopyPasteChords},
           Case{"konsole", TerminalKind::CopyPasteChords},
           Case{"st-256color", TerminalKind::CopyPasteChords},
           Case{"Alacritty", TerminalKind::CopyPasteChords},
           Case{"kitty", TerminalKind::CopyPasteChords},
           Case{"org.wezfurlong.wezterm", TerminalKind::CopyPasteChords},
           Case{"Tilix", TerminalKind::CopyPasteChords},
           Case{"Terminator", TerminalKind::CopyPasteChords},
           Case{"xterm", TerminalKind::XtermLike},  // case does not matter
           // Windows class names: the console host and Windows Terminal
           Case{"ConsoleWindowClass", TerminalKind::CopyPasteChords},
           Case{"CASCADIA_HOSTING_WINDOW_CLASS", TerminalKind::CopyPasteChords},
           // everything else
           Case{"Mousepad", TerminalKind::None},
           Case{"Notepad", TerminalKind::None},
           Case{"XTerminal", TerminalKind::None},  // a prefix is not a match
           Case{"", TerminalKind::None},
       }) {
    EXPECT_EQ(terminal_kind(c.window_class), c.kind) << c.window_class;
  }
  EXPECT_EQ(copy_chord(TerminalKind::None), (KeyChord{.key = ChordKey::C}));
  EXPECT_EQ(copy_chord(TerminalKind::CopyPasteChords),
            (KeyChord{.control = true, .shift = true, .key = ChordKey::C}));
  EXPECT_EQ(paste_chord(TerminalKind::None), (KeyChord{.key = ChordKey::V}));
  EXPECT_EQ(paste_chord(TerminalKind::CopyPasteChords),
            (KeyChord{.control = true, .shift = true, .key = ChordKey::V}));
  EXPECT_EQ(paste_chord(TerminalKind::XtermLike),
            (KeyChord{.control = false, .shift = true, .key = ChordKey::Insert}));
}

// One grab: how the window and its selections stand beforehand, then what the popup, the keyboard
// and the log must show. The cases fill it by position, so a new field has to go in at the same
// place in each of them.
struct TerminalGrabCase {
  std::string name;
  std::string window_class;
  bool has_primary;  // X11 yes, Windows no
  WindowHandle primary_owner;
  std::optional<std::string> selection;  // what the terminal copies with Ctrl+Shift+C
  PopupReason reason;
  std::string popup_text;
  std::vector<KeyChord> chords;
  // Compared as a prefix, so a case may stop before the parts it does not pin, such as the elapsed
  // time.
  std::string log_start;
};

class TerminalGrab : public ::testing::TestWithParam<TerminalGrabCase> {};

// On a system with PRIMARY the selection is read from there and no key is sent; without it the
// terminal's copy chord is sent and the clipboard is read, then restored. Either way one popup
// opens, last holds the terminal, and the clipboard ends as it began.
TEST_P(TerminalGrab, NeverSendsCtrlC) {
  const TerminalGrabCase& c = GetParam();
  FakeDesktop d;
  // The label is the same in every case and the class varies: the log shows the label while the
  // class decides the route.
  d.foreground.put_in_front(kTerminal, "xfce4-terminal", c.window_class);
  d.clipboard.put({text_entry("before")});
  d.clipboard.has_primary = c.has_primary;
  d.clipboard.primary_owner = c.primary_owner;
  // Set even when another window owns PRIMARY: if the owner were not compared with the terminal,
  // this text would reach the popup.
  d.clipboard.primary_text = "ls -la ~/보고서";
  // The shortcut's own keys stay down for 50ms. Reading PRIMARY does not wait for them; the copy
  // chord does, since held keys would mix with it.
  d.keyboard.hold_until(WatchedKey::Shift, 50ms);
  d.keyboard.hold_until(WatchedKey::Control, 50ms);
  // Plays the terminal answering the chord 20ms later. With no selection nothing is put, and the
  // grab has to notice by itself that no copy came.
  d.keyboard.on_chord = [&](ChordKey) {
    if (c.selection)
      d.clock.at(d.clock.elapsed() + 20ms, [&] { d.clipboard.put({text_entry(*c.selection)}); });
  };
  std::atomic<WindowHandle> last{0};
  std::vector<std::pair<PopupReason, std::string>> popups;

  grab_selection(d.desktop, last, [&](PopupReason r, std::string t) { popups.emplace_back(r, t); });

  EXPECT_EQ(last.load(), kTerminal);
  ASSERT_EQ(popups.size(), 1u);
  EXPECT_EQ(popups[0], std::make_pair(c.reason, c.popup_text));
  std::vector<KeyChord> chords;
  for (const auto& sent : d.keyboard.chords) chords.push_back(sent.chord);
  EXPECT_EQ(chords, c.chords);
  EXPECT_EQ(d.clipboard.read_text(), "before");
  ASSERT_EQ(d.log.size(), 1u);
  EXPECT_TRUE(d.log[0].starts_with(c.log_start)) << d.log[0];
}

const KeyChord kCtrlShiftC{.control = true, .shift = true, .key = ChordKey::C};

// The console case adds up to ms=70: Shift and Control go up at 50ms, the chord follows at once
// and the copy lands 20ms later. PRIMARY is read at 0ms, and "ls -la ~/보고서" counts as 12
// characters although it is 18 bytes. With nothing selected on Windows the duration is left open,
// since it depends on how long the grab waits before giving up.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalGrab,
    ::testing::Values(
        // X11: the terminal's own PRIMARY, read at once with the shortcut's keys still down.
        TerminalGrabCase{"X11SelectionOnPrimary",
                         "Xfce4-terminal",
                         true,
                         kTerminal,
                         std::nullopt,
                         PopupReason::Grabbed,
                         "ls -la ~/보고서",
                         {},
                         "grab: xfce4-terminal via=primary modifiers_released=false "
                         "clipboard_changed=false chars=12 ms=0"},
        TerminalGrabCase{"X11XtermToo",
                         "XTerm",
                         true,
                         kTerminal,
                         std::nullopt,
                         PopupReason::Grabbed,
                         "ls -la ~/보고서",
                         {},
                         "grab: xfce4-terminal via=primary"},
        // PRIMARY held by another application: nothing is selected in the terminal.
        TerminalGrabCase{"X11PrimaryOfAnotherApplication",
                         "Xfce4-terminal",
                         true,
                         0x999,
                         std::nullopt,
                         PopupReason::NoSelection,
                         "",
                         {},
                         "grab: xfce4-terminal via=primary modifiers_released=false "
                         "clipboard_changed=false chars=0 ms=0"},
        // Windows: no PRIMARY, so the terminal's own copy chord, never Ctrl+C.
        TerminalGrabCase{"WindowsConsoleCopyChord",
                         "ConsoleWindowClass",
                         false,
                         0,
                         "dir /b",
                         PopupReason::Grabbed,
                         "dir /b",
                         {kCtrlShiftC},
                         "grab: xfce4-terminal via=ctrl+shift+c modifiers_released=true "
                         "clipboard_changed=true chars=6 ms=70"},
        TerminalGrabCase{"WindowsTerminalNothingSelected",
                         "CASCADIA_HOSTING_WINDOW_CLASS",
                         false,
                         0,
                         std::nullopt,
                         PopupReason::NoSelection,
                         "",
                         {kCtrlShiftC},
                         "grab: xfce4-terminal via=ctrl+shift+c modifiers_released=true "
                         "clipboard_changed=false"}),
    [](const auto& info) { return info.param.name; });

struct TerminalPasteCase {
  std::string name;
  std::string window_class;
  bool primary_exists;
  KeyChord chord;
  // True when the chord pastes PRIMARY, so the rewrite has to be offered there and not on the
  // clipboard.
  bool through_primary;
  std::string log_line;
};

class TerminalPaste : public ::testing::TestWithParam<TerminalPasteCase> {};

// The chord goes out at 0ms, the terminal reads at 200ms and the restore follows 50ms after that
// read, so the call ends at 250ms. Restoring before the read would make the terminal paste the old
// text. Both boards are checked at the end, as either could have been left with the rewrite.
TEST_P(TerminalPaste, PastesWithTheTerminalsChordAndRestoresWhatWasThere) {
  const TerminalPasteCase& c = GetParam();
  FakeDesktop d;
  // Owned by the test and lent to the desktop by pointer, so it must live until paste_replacement
  // returns.
  FakeClipboard primary;
  primary.put({text_entry("selected earlier")});
  if (c.primary_exists) d.clipboard.primary = &primary;
  d.foreground.classes[kTerminal] = c.window_class;
  d.foreground.names[kTerminal] = "xterm";
  d.clipboard.put({text_entry("before")});
  // The board the terminal reads from. If the rewrite went to the other one, this read would find
  // the earlier text and the check on pasted would fail.
  FakeClipboard& board = c.through_primary ? primary : d.clipboard;
  std::optional<std::string> pasted;
  d.keyboard.on_chord = [&](ChordKey) {
    d.clock.at(d.clock.elapsed() + 200ms, [&] { pasted = board.target_reads(); });
  };
  std::atomic<WindowHandle> last{kTerminal};

  paste_replacement(d.desktop, last, kRewrite, [] {});

  ASSERT_EQ(d.keyboard.chords.size(), 1u);
  EXPECT_EQ(d.keyboard.chords[0].chord, c.chord);
  EXPECT_EQ(pasted, kRewrite);
  EXPECT_EQ(d.clock.elapsed(), 200ms + 50ms) << "restored once the terminal has read";
  EXPECT_EQ(d.clipboard.read_text(), "before");
  EXPECT_EQ(primary.read_text(), "selected earlier");
  EXPECT_EQ(d.log, std::vector<std::string>{c.log_line});
}

// xterm's Shift+Insert takes PRIMARY, so that case offers the rewrite there. The same class
// without PRIMARY keeps the chord but uses the clipboard. Their log lines are identical, so it is
// the read through board that tells the two routes apart.
INSTANTIATE_TEST_SUITE_P(
    Cases, TerminalPaste,
    ::testing::Values(
        TerminalPasteCase{"CopyPasteChordsTerminal", "Xfce4-terminal", true,
                          KeyChord{.control = true, .shift = true, .key = ChordKey::V}, false,
                          "replace: xterm chars=10 via=ctrl+shift+v"},
        TerminalPasteCase{"XtermFromPrimary", "XTerm", true,
                          KeyChord{.control = false, .shift = true, .key = ChordKey::Insert}, true,
                          "replace: xterm chars=10 via=shift+insert"},
        // A system without PRIMARY: Shift+Insert pastes the clipboard there.
        TerminalPasteCase{"XtermLikeWithoutPrimary", "XTerm", false,
                          KeyChord{.control = false, .shift = true, .key = ChordKey::Insert}, false,
                          "replace: xterm chars=10 via=shift+insert"}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace corvane::testing
