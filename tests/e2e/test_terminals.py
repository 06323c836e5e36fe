"""A terminal is never interrupted: real terminals from Debian (xterm and xfce4-terminal) run a
program that notes every SIGINT. Selected text is grabbed without a key reaching the program,
nothing selected opens the editor, and Enter types the rewrite into the terminal as input.
Runs in the 65-e2e-capture suite."""
from __future__ import annotations

import shutil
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
    active_window,
    end_process_group,
    key,
    press_chord,
    wait_until,
    window_geometry,
    xdotool,
)
from road import Session
from session_case import SessionCase

LINE = "회의 자료 오늘까지 보내줘"
# Longer than a row, so every row is part of one wrapped line: a drag along a row selects text
# without a line break (a terminal asks before pasting a line break, which would run a command).
SCREEN_LINE = " ".join([LINE] * 10)
REPORTER = Path(__file__).with_name("sigint_reporter.py")
# The popup's question before a text of more than one line goes into a terminal.
QUESTION = "여러 줄을 터미널에 붙여 넣을까요?"


class Terminal:
    """One terminal window running the reporter."""

    COMMANDS = {
        # -u8: UTF-8 regardless of the locale; the fixed font shows boxes for Hangul, which
        # changes nothing for selecting and pasting.
        "xterm": lambda argv: ["xterm", "-u8", "-geometry", "90x30", "-e", *argv],
        "xfce4-terminal": lambda argv: [
            "xfce4-terminal",
            "--disable-server",
            "--hide-menubar",
            "--hide-toolbar",
            "--geometry",
            "90x30",
            "-x",
            *argv,
        ],
    }

    def __init__(self, session: Session, name: str, line: str = SCREEN_LINE, shell: bool = False):
        """With `shell`, the terminal runs dash, which has no bracketed paste: each pasted line
        runs the moment its line feed arrives, as in many shells users meet."""
        self.name = name
        self.folder = Path(tempfile.mkdtemp(prefix="corvane-term-"))
        self.prefix = str(self.folder / "report")
        if shell:
            script = (
                'for i in $(seq 60); do printf "%s\\n" "$1"; done; : > "$2.ready"; '
                'PS1="$ " exec /usr/bin/dash -i'
            )
            argv = ["/usr/bin/dash", "-c", script, "dash", line, self.prefix]
        else:
            argv = [sys.executable, str(REPORTER), self.prefix, line]
        env = session.home.environment()
        env.update(LANG="C.UTF-8", LC_ALL="C.UTF-8")
        self.process = subprocess.Popen(
            self.COMMANDS[name](argv),
            env=env,
            cwd=self.folder,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            start_new_session=True,
        )
        wait_until(
            lambda: Path(self.prefix + ".ready").exists(), 30, f"the program in {name} to start"
        )
        self.window = wait_until(
            lambda: (
                xdotool(
                    "search", "--onlyvisible", "--pid", str(self.process.pid), check=False
                ).splitlines()
                or [None]
            )[-1],
            30,
            f"the {name} window",
        )

    def report(self, suffix: str) -> bytes:
        path = Path(self.prefix + suffix)
        return path.read_bytes() if path.exists() else b""

    def interrupted(self) -> bool:
        return bool(self.report(".sigint"))

    def focus(self) -> None:
        def focused() -> bool:
            if active_window() == self.window:
                return True
            xdotool("windowactivate", self.window, check=False)
            time.sleep(0.3)
            return False

        wait_until(focused, 10, f"the {self.name} window to have the focus")

    def select_line(self) -> None:
        """A drag along one row of the wrapped line selects part of it, without a line break."""
        self.focus()
        x, y, width, height = window_geometry(self.window)
        row = y + height // 2
        xdotool("mousemove", str(x + 3), str(row))
        time.sleep(0.1)
        xdotool("mousedown", "1")
        time.sleep(0.1)
        xdotool("mousemove", str(x + width * 3 // 4), str(row))
        time.sleep(0.1)
        xdotool("mouseup", "1")
        time.sleep(0.4)

    def stop(self) -> None:
        end_process_group(self.process)
        shutil.rmtree(self.folder, ignore_errors=True)


def primary_text() -> str:
    result = subprocess.run(
        ["xclip", "-selection", "primary", "-o"], capture_output=True, timeout=10
    )
    return result.stdout.decode("utf-8", "replace") if result.returncode == 0 else ""


class PrimaryOwner:
    """Another application holding PRIMARY (text selected there), as xclip keeps it."""

    def __init__(self, text: str):
        subprocess.run(
            ["xclip", "-selection", "primary", "-i"],
            input=text.encode(),
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            timeout=10,
            check=True,
        )


def last_logged(s: Session, kind: str) -> str:
    """The last diagnostics line of one kind (grab, replace): a rewrite logs lines of its own."""
    lines = [line for line in s.home.log_lines() if line.split(" ", 2)[1:2] == [f"{kind}:"]]
    return lines[-1] if lines else ""


class Terminals(SessionCase):
    maxDiff = None

    def flow(self, name: str, via_paste: str) -> None:
        s = self.session()
        terminal = Terminal(s, name)
        self.addCleanup(terminal.stop)
        app = {"xterm": "xterm", "xfce4-terminal": "xfce4-terminal"}[name]

        # Nothing selected in the terminal (another program holds PRIMARY): the editor opens.
        PrimaryOwner("elsewhere")
        terminal.focus()
        mark = len(s.app.trace())
        press_chord(SHORTCUT)
        s.wait_popup_open(mark, reason="noSelection")
        self.assertRegex(
            last_logged(s, "grab"),
            rf"^\d+ grab: {app} via=primary "
            r"modifiers_released=(true|false) clipboard_changed=false chars=0 ms=\d+$",
        )
        key("Escape")
        wait_until(lambda: not s.popup_visible(), 10, "the editor popup to close")
        time.sleep(0.3)
        self.assertFalse(terminal.interrupted(), "the grab interrupted the program")
        self.assertEqual(terminal.report(".input"), b"", "a key reached the program")

        # A line selected: the popup holds it; no key reached the program.
        terminal.select_line()
        selected = primary_text()
        self.assertTrue(
            len(selected.strip()) > 10 and selected in SCREEN_LINE,
            f"the drag did not select text of the line: {selected!r}",
        )
        mark = len(s.app.trace())
        press_chord(SHORTCUT)
        s.wait_popup_open(mark)
        grab = last_logged(s, "grab")
        self.assertRegex(
            grab,
            rf"^\d+ grab: {app} via=primary modifiers_released=(true|false) "
            r"clipboard_changed=false chars=\d+ ms=\d+$",
        )
        self.assertIn(f" chars={len(selected)} ", grab)
        s.wait_rewrite_done(mark)
        expected = s.stub.answer(selected, "report")
        s.wait_popup_shows(expected)
        self.assertFalse(terminal.interrupted(), "the grab interrupted the program")
        self.assertEqual(terminal.report(".input"), b"", "a key reached the program")

        # Enter: the rewrite arrives in the terminal as typed input, and nothing interrupts.
        s.press_enter_and_wait_hidden()
        # A terminal turns a pasted line feed into the Return key's carriage return.
        typed = lambda: terminal.report(".input").decode("utf-8", "replace").replace("\r", "\n")
        try:
            wait_until(
                lambda: typed().rstrip() == expected.rstrip(),
                10,
                f"the terminal to receive {expected!r}",
            )
        except AssertionError as error:
            raise AssertionError(
                f"{error}; it has {terminal.report('.input')!r}; "
                f"diagnostics log {s.home.log_lines()[-2:]}"
            ) from None
        self.assertFalse(terminal.interrupted())
        self.assertEqual(
            last_logged(s, "replace").split(" ", 1)[1],
            f"replace: {app} chars={len(expected)} via={via_paste}",
        )

    def rewrite_selection(self, s: Session, terminal: Terminal) -> int:
        """Selects part of a row, presses the shortcut and waits for the rewrite; returns the
        trace mark before the press."""
        terminal.select_line()
        mark = len(s.app.trace())
        press_chord(SHORTCUT)
        s.wait_popup_open(mark)
        s.wait_rewrite_done(mark)
        return mark

    def test_escape_sequences_in_an_answer_never_reach_xterm(self):
        s = self.session()
        # Every row of the wrapped line holds the marker, so any drag along a row selects it.
        terminal = Terminal(s, "xterm", " ".join(["[[escapes]] 회의 자료"] * 20))
        self.addCleanup(terminal.stop)
        self.rewrite_selection(s, terminal)
        # The service sent colours, a window title, a clipboard write (OSC 52), a C1 CSI, a
        # bidirectional override and DEL: the popup shows, and Enter types, only their text.
        shown = "회의 자료를 [31m보내[0m 드립니다.]0;title" "]52;c;ZWNobyBjbGlwYm9hcmQtd3JpdHRlbg==2J끝"
        page = s.wait_popup_shows("끝")
        s.press_enter_and_wait_hidden()
        wait_until(
            lambda: "끝".encode() in terminal.report(".input"),
            10,
            "the terminal to receive the answer",
        )
        time.sleep(0.3)
        received = terminal.report(".input")
        for control in (b"\x1b", b"\x07", b"\xc2\x9b", "\u202e".encode(), b"\x7f"):
            self.assertNotIn(control, received)
        self.assertEqual(received.decode("utf-8", "replace"), shown)
        self.assertIn(shown, page)

    def test_a_second_line_does_not_run_in_a_shell_unless_the_user_confirms(self):
        s = self.session()
        terminal = Terminal(s, "xterm", " ".join(["[[terminal-trap]] 회의 자료"] * 16), shell=True)
        self.addCleanup(terminal.stop)
        ran = terminal.folder / "corvane-trap-ran"
        mark = self.rewrite_selection(s, terminal)
        # Two lines, the second a command, the first carrying a clipboard write.
        shown = "회의 자료를 보내 드립니다.]52;c;dG91Y2ggY29ydmFuZS10cmFwLXJhbg=="
        page = s.wait_popup_shows("touch corvane-trap-ran")
        self.assertIn(shown, page)

        def nothing_pasted(why: str) -> None:
            time.sleep(2)  # longer than a paste takes: key wait, refocus and the chord
            self.assertFalse(ran.exists(), f"the second line ran as a command {why}")
            self.assertTrue(s.popup_visible(), f"the popup closed {why}")
            self.assertFalse(
                [line for line in s.home.log_lines() if " replace: " in line],
                f"a paste was made {why}",
            )

        def asked_or_called(after: int) -> str | None:
            if QUESTION in s.popup_text():
                return "asked"
            calls = [
                line
                for line in s.app.trace()[after:]
                if line.startswith("popup -> invoke replace_selection #")
            ]
            return "called" if calls else None

        # Enter: the page asks its question first; a page without it calls the backend, which
        # refuses a text of more than one line into a terminal without the user's yes. Either
        # way nothing is pasted and the popup stays.
        before_enter = len(s.app.trace())
        key("Return")
        first = wait_until(
            lambda: asked_or_called(before_enter), 10, "the question or the backend's answer"
        )
        print(
            f"outcome: Enter on two lines into a terminal: the page {first}",
            file=sys.stderr,
            flush=True,
        )
        if first == "called":
            call = s.app.wait_trace(
                r"^popup -> invoke replace_selection #(\d+)$", after=before_enter
            )
            number = s.app.trace()[call].rsplit("#", 1)[1]
            s.app.wait_trace(rf"^popup <- resolve #{number}$", after=call)
            nothing_pasted("without the user's yes")
            return

        nothing_pasted("while the question waits")
        self.assertFalse(
            [
                line
                for line in s.app.trace()[before_enter:]
                if line.startswith("popup -> invoke replace_selection")
            ],
            "the page called for the paste before the user's yes",
        )
        # Escape answers no: the question goes, the popup and its result stay.
        key("Escape")
        wait_until(lambda: QUESTION not in s.popup_text(), 10, "the question to go")
        nothing_pasted("after the user said no")
        # Enter asks again, and Enter once more is the yes: both lines go in, and the shell runs
        # the second, as the user agreed to.
        key("Return")
        s.wait_popup_shows(QUESTION)
        key("Return")
        wait_until(lambda: not s.popup_visible(), 10, "the popup to hide after the yes")
        wait_until(ran.exists, 15, "the confirmed second line to run in the shell")

    def test_xterm_is_grabbed_from_primary_and_pasted_with_shift_insert(self):
        self.flow("xterm", "shift+insert")

    def test_xfce4_terminal_is_grabbed_from_primary_and_pasted_with_ctrl_shift_v(self):
        self.flow("xfce4-terminal", "ctrl+shift+v")


if __name__ == "__main__":
    unittest.main()
