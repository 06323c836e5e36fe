"""The grab and the paste where a real application makes them go wrong: a second press while the
application is too busy to answer, KWrite copying the whole line when nothing is selected, an
editor marking such a copy the way VS Code does, and the window the text came from closed while
the popup is open. Runs in the 65-e2e-capture suite."""
from __future__ import annotations

import json
import os
import signal
import subprocess
import sys
import time
import unittest
from pathlib import Path

# The one desktop harness (tests/harness) serves the display tests and the benchmarks too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
from desktop import (
    POPUP_TITLE,
    SHORTCUT,
    Editor,
    _built,
    active_window,
    clipboard_read,
    end_process_group,
    focus_window,
    key,
    press_chord,
    saved_with_ctrl_s,
    start_editor,
    wait_until,
    window_of,
    window_with_role,
    xdotool,
)
from road import Session
from session_case import SessionCase
from test_capture import EARLIER, EarlierClipboardChecks
from test_flows import CASUAL

IGNORED = "grab: ignored, a grab or paste is under way"


class KWrite:
    """KWrite (KTextEditor) with one file, as a KDE user writes in it."""

    def __init__(self, home, text: str, name: str = "kwrite.txt"):
        self.path = home.root / name
        self.path.write_text(text, encoding="utf-8")
        self.process = start_editor(home, ["kwrite", str(self.path)])
        self.window = window_of(self.process, 60, "the KWrite window")

    def focus(self) -> None:
        focus_window(self.window, "KWrite to have the focus")
        time.sleep(0.3)  # KTextEditor shows its caret a moment after the focus

    def saved_text(self) -> str:
        self.focus()
        return saved_with_ctrl_s(self.path, "KWrite to save")

    def stop(self) -> None:
        end_process_group(self.process)


class LineCopier:
    """The test program that copies the current line with VS Code's editor data beside it."""

    def __init__(self, line: str, empty_selection: bool, primary: str):
        data = json.dumps(
            {
                "version": 1,
                "isFromEmptySelection": empty_selection,
                "multicursorText": None,
                "mode": "plaintext",
            }
        )
        self.process = subprocess.Popen(
            [str(_built("tests/x11/corvane-test-line-copier")), line, data, primary],
            stdout=subprocess.PIPE,
        )
        if self.process.stdout.readline().strip() != b"ready":
            raise AssertionError("the line copier did not start")
        self.window = window_of(self.process, 10, "the line copier's window")

    def focus(self) -> None:
        xdotool("windowactivate", self.window, check=False)
        wait_until(lambda: active_window() == self.window, 10, "the line copier in front")

    def stop(self) -> None:
        self.process.kill()
        self.process.wait(5)
        self.process.stdout.close()


class GrabFaults(EarlierClipboardChecks, SessionCase):
    maxDiff = None

    def openings(self, s: Session, mark: int) -> list[str]:
        return [
            line for line in s.app.trace()[mark:] if line.startswith("popup <- event popup:open")
        ]

    def grab_line(self, s: Session, app: str) -> str:
        lines = [l.split(" ", 1)[1] for l in s.home.log_lines() if f"grab: {app} " in l]
        self.assertTrue(lines, s.home.log_lines())
        return lines[-1]

    def test_a_second_press_while_the_application_is_stopped_changes_nothing(self):
        s = self.session(editor_text=CASUAL)
        expected = s.stub.answer(CASUAL, "report")
        self.earlier_clipboard()
        s.editor.select_all()
        s.editor.point_at_text()
        mark = len(s.app.trace())

        # The editor answers nothing for 200 ms, as a loaded office program answers Ctrl+C
        # late; the user presses the shortcut again meanwhile.
        pid = s.editor.process.pid
        os.kill(pid, signal.SIGSTOP)
        try:
            press_chord(SHORTCUT, hold=0.04)
            time.sleep(0.03)
            press_chord(SHORTCUT, hold=0.04)
            time.sleep(0.05)
        finally:
            os.kill(pid, signal.SIGCONT)

        s.wait_popup_open(mark)
        s.wait_rewrite_done(mark)
        s.wait_popup_shows(expected)
        self.assert_earlier_clipboard_back("after the grab")
        time.sleep(1.0)  # a second grab, had there been one, would have opened by now
        self.assertEqual(len(self.openings(s, mark)), 1, self.openings(s, mark))
        log = [line.split(" ", 1)[1] for line in s.home.log_lines()]
        self.assertIn(IGNORED, log)
        self.assertEqual(sum(1 for l in log if l.startswith("grab: mousepad ")), 1, log)

        s.press_enter_and_wait_hidden()
        s.wait_editor_holds(expected)
        self.assert_earlier_clipboard_back("after the paste")

    def test_kwrite_copying_its_line_with_nothing_selected_is_no_selection(self):
        s = self.session()
        writer = KWrite(s.home, "첫 줄입니다\n둘째 줄입니다\n")
        self.addCleanup(writer.stop)
        owner = self.earlier_clipboard()

        # Freshly opened, the caret at the start: nothing is selected, and nothing is sent.
        writer.focus()
        key("ctrl+Home")
        mark = len(s.app.trace())
        press_chord(SHORTCUT)
        s.wait_popup_open(mark, reason="noSelection")
        self.assertIsNone(owner.process.poll(), "the earlier owner lost the clipboard")
        self.assertIn(" via=primary ", self.grab_line(s, "kwrite"))
        key("Escape")
        wait_until(lambda: not s.popup_visible(), 10, "the empty popup to close")

        # The first line selected, then the caret moved down: KWrite's PRIMARY still holds the
        # first line, and its Ctrl+C copies the whole second line.
        writer.focus()
        key("ctrl+Home")
        key("shift+End")
        time.sleep(0.2)
        key("Down")
        time.sleep(0.2)
        mark = len(s.app.trace())
        press_chord(SHORTCUT)
        s.wait_popup_open(mark, reason="noSelection")
        self.assert_earlier_clipboard_back("after the line copy")
        self.assertTrue(
            self.grab_line(s, "kwrite").endswith(" skipped=nothing_selected"),
            self.grab_line(s, "kwrite"),
        )
        key("Escape")
        wait_until(lambda: not s.popup_visible(), 10, "the empty popup to close")

        # A real selection is still a selection, and the rewrite replaces it.
        expected = s.stub.answer("첫 줄입니다\n둘째 줄입니다", "report")
        writer.focus()
        key("ctrl+a")
        time.sleep(0.2)
        mark = len(s.app.trace())
        press_chord(SHORTCUT)
        s.wait_popup_open(mark)
        s.wait_rewrite_done(mark)
        s.wait_popup_shows(expected.splitlines()[0])
        s.press_enter_and_wait_hidden()
        wait_until(
            lambda: writer.saved_text().rstrip("\n") == expected,
            15,
            "KWrite to hold the rewrite",
            period=1,
        )
        self.assert_earlier_clipboard_back("after the paste")

    def test_an_editor_marking_its_line_copy_gives_no_selection(self):
        s = self.session()
        line = "    return value;\n"
        for empty_selection, reason in ((True, "noSelection"), (False, "grabbed")):
            self.earlier_clipboard()
            # PRIMARY holds the very same text, so only the editor's mark can tell.
            copier = LineCopier(line, empty_selection, primary=line)
            try:
                copier.focus()
                mark = len(s.app.trace())
                press_chord(SHORTCUT)
                s.wait_popup_open(mark, reason=reason)
                self.assert_earlier_clipboard_back(f"after the copy ({reason})")
                if reason == "grabbed":
                    s.wait_popup_shows("return value;")
                key("Escape")
                wait_until(lambda: not s.popup_visible(), 10, "the popup to close")
            finally:
                copier.stop()

    def test_the_source_window_closed_while_the_popup_is_open_gets_nothing_pasted(self):
        s = self.session(editor_text=CASUAL)
        expected = s.stub.answer(CASUAL, "report")
        other = Editor(s.home, "다른 문서\n", name="다른 문서.txt")
        self.addCleanup(other.stop)
        self.earlier_clipboard()
        mark = s.grab_from_editor()
        s.wait_popup_open(mark)
        s.wait_rewrite_done(mark)
        s.wait_popup_shows(expected)

        s.editor.stop()
        wait_until(
            lambda: xdotool(
                "search", "--onlyvisible", "--pid", str(s.editor.process.pid), check=False
            )
            == "",
            10,
            "the source window to close",
        )
        popup = window_with_role(POPUP_TITLE, "popup")
        if active_window() != popup:
            xdotool("windowactivate", popup, check=False)
            wait_until(lambda: active_window() == popup, 10, "the popup in front again")
        key("Return")

        s.app.wait_trace(r"^popup <- event popup:pasteFailed reason=windowGone$", after=mark)
        wait_until(s.popup_visible, 10, "the popup to stay with its result")
        self.assertIn(expected, s.popup_text())
        time.sleep(1.0)
        self.assertFalse(other.modified(), "the rewrite went into another window")
        # The grab put the user's content back under our ownership; the paste left it there.
        for target, data in EARLIER.items():
            self.assertEqual(clipboard_read(target), data, target)
        self.assertTrue(
            any(l.endswith(" skipped=window_gone") for l in s.home.log_lines()), s.home.log_lines()
        )


if __name__ == "__main__":
    unittest.main()
