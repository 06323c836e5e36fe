"""The selection grab and the paste as the user's clipboard sees them: an earlier clipboard of
text, HTML and an image (several targets at once, offered by a helper owner) survives a grab
and a paste byte for byte; with nothing selected the popup opens empty and the clipboard is
never touched. Runs in the 65-e2e-capture suite."""
from __future__ import annotations

import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

# The one desktop harness (tests/harness) serves the display tests and the benchmarks too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
from desktop import (
    SHORTCUT,
    _built,
    clipboard_read,
    clipboard_targets,
    key,
    press_chord,
    wait_until,
)
from road import Session
from session_case import SessionCase
from test_flows import CASUAL, EARLIER_IMAGE

EARLIER = {
    "UTF8_STRING": "지난주 회의록 링크\n".encode(),
    "text/html": "<b>지난주</b> 회의록 &amp; 링크".encode(),
    "image/png": EARLIER_IMAGE,
}


class EarlierClipboard:
    """Another application owning the clipboard with text, HTML and an image at once."""

    def __init__(self, content: dict[str, bytes]):
        self._folder = tempfile.TemporaryDirectory(prefix="corvane-clip-")
        args = []
        for index, (target, data) in enumerate(content.items()):
            path = Path(self._folder.name) / str(index)
            path.write_bytes(data)
            args.append(f"{target}={path}")
        owner = _built("tests/x11/corvane-test-clipboard-owner")
        self.process = subprocess.Popen([str(owner), *args], stdout=subprocess.PIPE)
        line = self.process.stdout.readline()
        if line.strip() != b"owned":
            raise AssertionError(f"the helper owner did not take the clipboard: {line!r}")

    def close(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)
        self.process.stdout.close()
        self._folder.cleanup()


class EarlierClipboardChecks:
    """For a session case: the earlier clipboard put in place, and checked to be back."""

    def earlier_clipboard(self) -> EarlierClipboard:
        owner = EarlierClipboard(EARLIER)
        self.addCleanup(owner.close)
        return owner

    def assert_earlier_clipboard_back(self, when: str) -> None:
        for target, data in EARLIER.items():
            wait_until(
                lambda: clipboard_read(target) == data,
                5,
                f"the earlier {target} back on the clipboard {when}",
            )


class Capture(EarlierClipboardChecks, SessionCase):
    maxDiff = None

    def test_text_html_and_image_survive_the_grab_and_the_paste(self):
        s = self.session(editor_text=CASUAL)
        expected = s.stub.answer(CASUAL, "report")
        self.earlier_clipboard()

        mark = s.grab_from_editor()
        s.wait_popup_open(mark)
        self.assert_earlier_clipboard_back("after the grab")
        s.wait_rewrite_done(mark)
        s.wait_popup_shows(expected)

        s.press_enter_and_wait_hidden()
        s.wait_editor_holds(expected)
        self.assert_earlier_clipboard_back("once the editor has read the paste")
        self.assertNotIn("x-kde-passwordManagerHint", clipboard_targets())
        log = [line.split(" ", 1)[1] for line in s.home.log_lines()]
        self.assertTrue(
            any(
                line.startswith("grab: mousepad via=copy ") and f" chars={len(CASUAL)} " in line
                for line in log
            ),
            log,
        )
        self.assertIn(f"replace: mousepad chars={len(expected)}", log)

    def test_nothing_selected_opens_the_popup_empty_and_leaves_the_clipboard_alone(self):
        s = self.session(editor_text=CASUAL)
        owner = self.earlier_clipboard()
        s.editor.focus()
        key("ctrl+End")  # a caret, no selection
        time.sleep(0.3)

        mark = len(s.app.trace())
        press_chord(SHORTCUT)
        s.wait_popup_open(mark, reason="noSelection")

        # Nobody took the clipboard: the helper still owns it and serves all three targets.
        self.assertIsNone(owner.process.poll(), "the earlier owner lost the clipboard")
        for target, data in EARLIER.items():
            self.assertEqual(clipboard_read(target), data, target)
        log = s.home.log_lines()
        self.assertTrue(log, "no diagnostics line")
        # The editor's client holds no PRIMARY: nothing is selected there, and no Ctrl+C is sent.
        self.assertRegex(
            log[-1],
            r"^\d+ grab: mousepad via=primary modifiers_released=(true|false) "
            r"clipboard_changed=false chars=0 ms=\d+$",
        )


if __name__ == "__main__":
    unittest.main()
