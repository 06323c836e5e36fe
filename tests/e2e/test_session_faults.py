"""The session falling apart under the real program: its page host or the pages' web process
killed (in the middle of a streamed rewrite, again and again, past the restart budget), the settings folder on a full disk or mounted read-only, and (run alone, in a
display of its own: it ends that display) the X server going away. Assertions are on what the
user sees or keeps: the popup, the editor's text, the settings page's message, the bytes of
settings.json, the program's exit status and its words on standard error and in its log."""
from __future__ import annotations

import os
import signal
import sys
import subprocess
import time
import unittest
from pathlib import Path

# The one desktop harness (tests/harness) serves the display tests and the benchmarks too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
from desktop import APP_ID, POPUP_TITLE, SETTINGS_TITLE, Home, RoadError, key, type_text, wait_until
from road import Session
from session_case import SessionCase

CASUAL = "이거 오늘까지 보내줘"
CASUAL_2 = "견적서 늦어져서 미안. 내일 보낼게"


def live_children_named(pid: int, name: str) -> list[int]:
    """The children of `pid` whose command is `name` and that have not ended (a killed web
    process stays a zombie until WebKit reaps it)."""
    found = []
    for task in Path(f"/proc/{pid}/task").glob("*"):
        try:
            children = (task / "children").read_text().split()
        except OSError:
            continue
        for child in children:
            try:
                stat = Path(f"/proc/{child}/stat").read_text()
                if (
                    Path(f"/proc/{child}/comm").read_text().strip() == name
                    and stat.rsplit(")", 1)[1].split()[0] != "Z"
                ):
                    found.append(int(child))
            except (OSError, IndexError):
                continue
    return found


def child_named(pid: int, name: str) -> int | None:
    """The child process of `pid` whose command is `name` (the page host), or None."""
    return next(iter(live_children_named(pid, name)), None)


# How many times in a minute the pages are brought back before the program gives up (the
# restart budget, the same for a page host and for the pages' web process).
RESTART_BUDGET = 4


def temporaries_beside(path: Path) -> list[str]:
    return sorted(p.name for p in path.parent.glob(path.name + ".tmp-*"))


class SmallDisk:
    """A tmpfs of its own mounted on `folder` (the settings folder), as a nearly full disk or a
    read-only one would be under a user's configuration."""

    def __init__(self, folder: Path, size_kb: int = 64):
        folder.mkdir(parents=True, exist_ok=True)
        result = subprocess.run(
            ["mount", "-t", "tmpfs", "-o", f"size={size_kb}k,mode=0700", "tmpfs", str(folder)],
            capture_output=True,
        )
        if result.returncode != 0:
            raise unittest.SkipTest(
                "mounting a tmpfs needs root: " + result.stderr.decode(errors="replace").strip()
            )
        self.folder = folder

    def fill(self) -> None:
        # Writes until the disk refuses: what is left is less than a block.
        filler = os.open(self.folder / "filler", os.O_WRONLY | os.O_CREAT, 0o600)
        try:
            while os.write(filler, b"\0" * 4096) > 0:
                pass
        except OSError:
            pass
        finally:
            os.close(filler)

    def make_read_only(self) -> None:
        subprocess.run(["mount", "-o", "remount,ro", str(self.folder)], check=True)

    def remove(self) -> None:
        subprocess.run(["umount", "-l", str(self.folder)], capture_output=True)


class SessionFaults(SessionCase):
    maxDiff = None

    def streaming(self) -> tuple[Session, str]:
        """A session whose popup is in the middle of a streamed answer; and that answer."""
        # Slow pieces, so a kill lands while the answer is still coming in.
        s = self.session(editor_text=CASUAL_2, delay_ms=250)
        expected = s.stub.answer(CASUAL_2, "report")
        mark = s.grab_from_editor()
        s.wait_popup_open(mark)
        s.app.wait_trace(r"^popup <- channel ", after=mark)
        return s, expected

    def check_the_popup_comes_back(self, s: Session, killed: int, expected: str, said: str):
        """The page is loaded again and the popup brought back where it was, with the same text,
        so the rewrite comes to its end on screen; Enter pastes it."""
        s.app.wait_trace(r"^popup page loaded", after=killed, timeout=60)
        s._windows.clear()  # a new host's windows are new X windows
        wait_until(s.popup_visible, 20, "the popup back after its page was lost")
        try:
            s.wait_rewrite_done(killed)
            s.wait_popup_shows(expected)
        except RoadError:
            raise RoadError(f"trace {s.app.trace()[killed:]}; text {s.popup_text()!r}")
        self.assertIn(said, s.app.stderr())

        # Enter pastes the rewrite of the text that was selected: never a stale or torn answer.
        s.press_enter_and_wait_hidden()
        s.wait_editor_holds(expected)
        self.assertTrue(s.app.running(), f"corvane ended; stderr: {s.app.stderr()}")

    def test_a_page_host_killed_mid_stream_brings_the_popup_back_and_enter_pastes_its_answer(self):
        s, expected = self.streaming()
        host = wait_until(
            lambda: child_named(s.app.process.pid, "corvane-pages"), 5, "the page host process"
        )
        killed = len(s.app.trace())
        os.kill(host, signal.SIGKILL)
        # The program restarts its page host and brings the popup back.
        self.check_the_popup_comes_back(s, killed, expected, "corvane: the page host ended (")

    def kill_web_process(self, s: Session, gone: set[int]) -> int:
        """Kills the pages' web process (one the test has not killed already, so never one still
        being reaped); returns the trace mark before the kill."""
        host = wait_until(
            lambda: child_named(s.app.process.pid, "corvane-pages"), 10, "the page host process"
        )
        # The name is cut to the 15 characters /proc keeps.
        web = wait_until(
            lambda: next(
                (pid for pid in live_children_named(host, "WebKitWebProces") if pid not in gone),
                None,
            ),
            20,
            "the pages' web process",
        )
        gone.add(web)
        mark = len(s.app.trace())
        os.kill(web, signal.SIGKILL)
        return mark

    def test_a_web_process_killed_four_times_leaves_a_popup_that_works(self):
        s = self.session(editor_text=CASUAL)
        expected = s.stub.answer(CASUAL, "report")
        gone: set[int] = set()
        for _ in range(RESTART_BUDGET):
            killed = self.kill_web_process(s, gone)
            # Both pages come back, each time.
            s.app.wait_trace(r"^popup page loaded", after=killed, timeout=60)
            s.app.wait_trace(r"^settings page loaded", after=killed, timeout=60)
            time.sleep(4)  # kills a few seconds apart, as a user who kept seeing it would
        s.rewrite_and_paste(expected)
        self.assertEqual(
            s.app.stderr().count("corvane: the pages' web process ended ("),
            RESTART_BUDGET,
            s.app.stderr(),
        )
        self.assertTrue(s.app.running(), f"corvane ended; stderr: {s.app.stderr()}")

    def test_a_web_process_killed_mid_stream_brings_the_popup_back_and_enter_pastes_its_answer(
        self,
    ):
        s, expected = self.streaming()
        killed = self.kill_web_process(s, set())
        # As for a page host: the page is loaded again and the popup opens again on its text.
        self.check_the_popup_comes_back(
            s, killed, expected, "corvane: the pages' web process ended ("
        )

    def test_pages_lost_past_the_budget_end_the_program_whichever_process_ended(self):
        # One budget for both ways of losing the pages: the page host's end counts with the web
        # process's, and the loss past the budget ends the program as a host that keeps ending
        # does (status 1, the reason on standard error).
        s = self.session()
        gone: set[int] = set()
        for loss in ("web", "host", "web", "web"):
            if loss == "host":
                killed = len(s.app.trace())
                os.kill(
                    wait_until(
                        lambda: child_named(s.app.process.pid, "corvane-pages"),
                        10,
                        "the page host process",
                    ),
                    signal.SIGKILL,
                )
            else:
                killed = self.kill_web_process(s, gone)
            s.app.wait_trace(r"^popup page loaded", after=killed, timeout=60)
            s.app.wait_trace(r"^settings page loaded", after=killed, timeout=60)
        self.assertTrue(s.app.running(), f"corvane ended early; stderr: {s.app.stderr()}")
        self.kill_web_process(s, gone)
        self.assertEqual(s.app.wait_exit(30), 1, s.app.stderr())
        self.assertIn("corvane: the pages' web process keeps ending (", s.app.stderr())

    def test_a_full_or_read_only_settings_folder_reports_the_failed_save_and_keeps_the_file(self):
        for fault in ("full", "read-only"):
            with self.subTest(fault=fault):
                home = Home()
                self.addCleanup(home.remove)
                disk = SmallDisk(home.config / APP_ID)
                self.addCleanup(disk.remove)
                with Session(home=home, settings={"lastSlotId": "client"}) as s:
                    before = s.home.settings_path.read_bytes()
                    if fault == "full":
                        disk.fill()
                    else:
                        disk.make_read_only()
                    s.tray.choose(s.screen, "설정…")
                    wait_until(s.settings_visible, 10, "the settings window")
                    s.wait_settings_ready()
                    s.front_settings()
                    field = wait_until(
                        lambda: s.screen.find(SETTINGS_TITLE, "password text", "초대 코드")
                        or s.screen.find(SETTINGS_TITLE, "entry", "초대 코드"),
                        10,
                        "the invite code field",
                    )
                    s.screen.click(field)
                    key("ctrl+a", "BackSpace")
                    type_text("new-code-7")
                    s.screen.click(s.screen.find(SETTINGS_TITLE, "push button", "저장"))
                    page = wait_until(
                        lambda: (lambda text: text if "초대 코드를 저장하지 못했어요" in text else None)(
                            s.screen.page_text(SETTINGS_TITLE)
                        ),
                        10,
                        "the failed save's message on the settings page",
                    )
                    self.assertNotIn("저장됨", page)
                    self.assertEqual(s.home.settings_path.read_bytes(), before)
                    self.assertEqual(temporaries_beside(s.home.settings_path), [])
                    self.assertTrue(s.app.running(), s.app.stderr())
                    # The exit's last flush fails the same way; the old file still stands.
                    s.tray.choose(s.screen, "종료")
                    self.assertEqual(s.app.wait_exit(15), 0)
                    self.assertEqual(s.home.settings_path.read_bytes(), before)


class XServerGone(SessionCase):
    """Ends the display it runs in: run on its own (scripts/suites/62-e2e-faults does)."""

    def test_the_x_server_going_away_writes_the_last_edit_and_says_why(self):
        s = self.session(editor_text=CASUAL)
        mark = s.grab_from_editor()
        s.wait_popup_open(mark)
        chose = len(s.app.trace())
        key("4")  # the fourth chip, 동료에게: the popup stores lastSlotId at once
        # Within the store's 100 ms quiet period: only a flush on the way out can save it.
        deadline = time.monotonic() + 10
        while not any(
            line.startswith("popup -> store set lastSlotId") for line in s.app.trace()[chose:]
        ):
            if time.monotonic() > deadline:
                raise RoadError("the popup never stored the chosen chip")
            time.sleep(0.002)
        # scripts/with-display started the server beside this test, from the same shell.
        server = child_named(os.getppid(), "Xvfb")
        if server is None:
            raise RoadError("no Xvfb beside the test: run it under scripts/with-display")
        earlier = len(s.app.stderr().splitlines())
        os.kill(server, signal.SIGKILL)

        status = s.app.wait_exit(15)
        self.assertNotEqual(status, 0)
        # The page host shares the stream and GTK has its own words for its end; ours are one.
        said = [
            line
            for line in s.app.stderr().splitlines()[earlier:]
            if line.startswith("corvane:") or "X connection" in line or "XIO" in line
        ]
        self.assertEqual(len(said), 1, said)
        self.assertRegex(
            said[0], r"^corvane: the X server :\d+ went away; settings written; quitting$"
        )
        self.assertIn("session: the X server", s.home.log_lines()[-1])
        self.assertEqual(s.home.read_settings().get("lastSlotId"), "peer")
        self.assertEqual(s.home.read_settings().get("inviteCode"), "demo-code")


if __name__ == "__main__":
    unittest.main(verbosity=2)
