"""Korean typed through a real input method (ibus with its Hangul engine) into the real program's
pages, as a Korean user types: the keys of the 2-beolsik layout pressed through XTest, the engine
composing the syllables, WebKitGTK showing them. What is checked is what the user sees (read
through the accessibility tree) and what ends up in settings.json."""
from __future__ import annotations

import os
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
    POPUP_TITLE,
    SETTINGS_TITLE,
    RoadError,
    active_window,
    run,
    set_environment,
    wait_until,
    xdotool,
)
from road import Session
from session_case import SessionCase

# 2-beolsik key presses of the texts typed below (ㅇㅣ ㅁㅗ ㅈㅣ …).
IMOJI = "dlahwl"  # 이모지
IMOJI_GEUMJI = "dlahwl rmawl"  # 이모지 금지
JJALGE = "Wkfqrp"  # 짧게: ㅉ is Shift+w; ㄼ is ㄹ then ㅂ


def _ibus(env: dict, *args: str, check: bool = True) -> str:
    return run("ibus", *args, env=env, check=check).stdout.decode().strip()


def press(keys: str) -> None:
    """Each character as the key a Korean user presses for it (Shift for the upper case)."""
    for character in keys:
        name = {" ": "space"}.get(character, character)
        if character.isupper():
            name = f"shift+{character.lower()}"
        xdotool("key", "--delay", "0", name)
        # The engine answers each key over its bus before the next may be read in order.
        time.sleep(0.06)


ENVIRONMENT = ("GTK_IM_MODULE", "XMODIFIERS", "IBUS_ADDRESS", "QT_IM_MODULE")


class Engine:
    """One input method daemon with its Hangul engine, started in a home of its own (its
    settings live there), and the environment a user's session gives programs to find it."""

    name = ""
    # The daemon's program and its Hangul engine: both must be on the machine for the tests.
    program = ""
    hangul = ""

    @classmethod
    def installed(cls) -> bool:
        return shutil.which(cls.program) is not None and Path(cls.hangul).exists()

    def __init__(self):
        self.home = tempfile.mkdtemp(prefix=f"corvane-{self.name}-")
        self.env = dict(
            os.environ,
            HOME=self.home,
            XDG_CONFIG_HOME=f"{self.home}/.config",
            XDG_CACHE_HOME=f"{self.home}/.cache",
            XDG_DATA_HOME=f"{self.home}/.local/share",
        )
        self.log_path = Path(self.home) / "daemon.log"
        self.daemon = None
        self.saved = {name: os.environ.get(name) for name in ENVIRONMENT}

    def spawn(self, *args: str) -> None:
        # Kept in the foreground of a job of its own, so that it and its helpers end together.
        with open(self.log_path, "wb") as log:
            self.daemon = subprocess.Popen(
                args, env=self.env, stdout=log, stderr=subprocess.STDOUT, start_new_session=True
            )

    def stop(self) -> None:
        set_environment(self.saved)
        if self.daemon is not None and self.daemon.poll() is None:
            os.killpg(self.daemon.pid, 15)
            try:
                self.daemon.wait(10)
            except subprocess.TimeoutExpired:
                os.killpg(self.daemon.pid, 9)
                self.daemon.wait(5)
        shutil.rmtree(self.home, ignore_errors=True)

    def report(self) -> str:
        exit_status = None if self.daemon is None else self.daemon.poll()
        return (
            f"{self.name} daemon (exit status {exit_status}), its log:\n"
            f"{self.log_path.read_text(errors='replace')[-3000:] if self.log_path.exists() else ''}"
        )


class Ibus(Engine):
    name = "ibus"
    program = "ibus-daemon"
    hangul = "/usr/libexec/ibus-engine-hangul"

    def start(self) -> None:
        run(
            "gsettings",
            "set",
            "org.freedesktop.ibus.general",
            "preload-engines",
            "['xkb:us::eng', 'hangul']",
            env=self.env,
            check=False,
        )
        self.spawn("ibus-daemon", "--xim", "--panel=disable", "--replace", "--verbose")
        address = wait_until(
            lambda: (lambda a: a if a.startswith("unix:") else None)(
                _ibus(self.env, "address", check=False)
            ),
            20,
            "the ibus daemon's bus",
        )
        self.env["IBUS_ADDRESS"] = address
        wait_until(
            lambda: "hangul" in _ibus(self.env, "list-engine", check=False), 20, "the Hangul engine"
        )
        _ibus(self.env, "engine", "hangul")
        wait_until(
            lambda: _ibus(self.env, "engine", check=False) == "hangul",
            10,
            "the Hangul engine in use",
        )
        os.environ.update(GTK_IM_MODULE="ibus", XMODIFIERS="@im=ibus", IBUS_ADDRESS=address)

    def hangul_mode(self) -> None:
        """The Hangul key: the engine starts in Latin mode and this switches it."""
        xdotool("key", "Hangul")
        time.sleep(0.3)


class Fcitx5(Engine):
    name = "fcitx5"
    program = "fcitx5"
    hangul = "/usr/share/fcitx5/addon/hangul.conf"

    def start(self) -> None:
        config = Path(self.home) / ".config" / "fcitx5"
        config.mkdir(parents=True)
        (config / "profile").write_text(
            "[Groups/0]\nName=Default\nDefault Layout=us\nDefaultIM=hangul\n\n"
            "[Groups/0/Items/0]\nName=keyboard-us\nLayout=\n\n"
            "[Groups/0/Items/1]\nName=hangul\nLayout=\n\n[GroupOrder]\n0=Default\n"
        )
        # One state for every window, as the Hangul key leaves it for the user's next window.
        (config / "config").write_text("[Behavior]\nShareInputState=All\n")
        self.spawn("fcitx5", "--disable=wayland,waylandim,notificationitem,classicui", "-r")
        wait_until(lambda: self.remote(check=False) in ("0", "1", "2"), 20, "fcitx5 to answer")
        os.environ.update(GTK_IM_MODULE="fcitx", XMODIFIERS="@im=fcitx")
        os.environ.pop("IBUS_ADDRESS", None)

    def remote(self, *args: str, check: bool = True) -> str:
        return run("fcitx5-remote", *args, env=self.env, check=check).stdout.decode().strip()

    def hangul_mode(self) -> None:
        """Switches the focused window from the keyboard layout to the Hangul engine."""
        self.remote("-o")
        wait_until(lambda: self.remote("-n", check=False) == "hangul", 5, "fcitx5's Hangul engine")
        time.sleep(0.2)


class InputMethodTests:
    """The cases, run once per engine (the subclasses below)."""

    maxDiff = None
    engine_class: type[Engine]

    def setUp(self):
        # scripts/setup installs both engines, so a missing one is a broken machine, never a
        # reason to pass without having typed a syllable.
        self.assertTrue(
            self.engine_class.installed(),
            f"{self.engine_class.name} with its Hangul engine is not installed "
            "(scripts/packages/ui.txt)",
        )
        self.start_input_method()
        self.addCleanup(self.stop_input_method)

    def start_input_method(self):
        # A daemon per test: the engine's Hangul/Latin mode outlives a window, so a daemon shared
        # by the tests would start each in whatever mode the last one left.
        self.engine = self.engine_class()
        try:
            self.engine.start()
        except BaseException:
            self.engine.stop()
            raise

    def stop_input_method(self):
        self.engine.stop()

    def start_session(self, **options) -> Session:
        try:
            return Session(**options)
        except RoadError:
            # Say what the input method was doing: a program that cannot reach it may hang.
            print(
                f"{self.engine.report()}\n"
                f"{run('ps', '-eo', 'pid,stat,etime,args', check=False).stdout.decode()[-4000:]}",
                file=sys.stderr,
                flush=True,
            )
            raise

    # -- the popup ----------------------------------------------------------------------------------

    def typed_in_hangul_mode(self, keys: str, shown: str) -> tuple[Session, int, object]:
        """A session whose popup editor shows `shown`, typed as `keys` in Hangul mode, the last
        syllable possibly still composing; returns the session, the trace mark and the text box."""
        s = self.session()
        mark, field = s.open_editor()
        self.engine.hangul_mode()
        press(keys)
        wait_until(lambda: s.screen.text_of(field) == shown, 10, f"{shown} in the text box")
        return s, mark, field

    def rewrites_since(self, s: Session, mark: int) -> int:
        return sum(
            1 for line in s.app.trace()[mark:] if line.startswith("popup -> invoke rewrite #")
        )

    def test_r_in_hangul_mode_rewrites_again_after_an_editor_mode_rewrite(self):
        s, mark, _ = self.typed_in_hangul_mode(IMOJI, "이모지")
        xdotool("key", "Return")
        # The Enter that ends the last syllable's composition may be the input method's alone.
        if not wait_until_or_none(lambda: self.rewrites_since(s, mark) >= 1, 2):
            xdotool("key", "Return")
        wait_until(lambda: self.rewrites_since(s, mark) >= 1, 10, "the rewrite of the typed text")
        s.wait_rewrite_done(mark)
        # Still in Hangul mode: R is ㄱ to the engine, and must still be 다시, every time.
        for time_round in range(1, 4):
            before = self.rewrites_since(s, mark)
            at = len(s.app.trace())
            press("r")
            try:
                wait_until(
                    lambda: self.rewrites_since(s, mark) > before,
                    5,
                    f"R number {time_round} to rewrite",
                )
            except RoadError:
                raise RoadError(
                    f"R number {time_round} did nothing in Hangul mode; "
                    f"trace: {s.app.trace()[at:]}"
                ) from None
            s.wait_rewrite_done(at)
        self.assertTrue(s.popup_visible())

    def test_escape_while_composing_ends_the_composition_and_the_next_closes(self):
        s, _, field = self.typed_in_hangul_mode(IMOJI, "이모지")
        xdotool("key", "Escape")
        time.sleep(1.0)
        self.assertTrue(
            s.popup_visible(), "the first Escape closed the popup while 지 was composing"
        )
        self.assertEqual(s.screen.text_of(field), "이모지")
        xdotool("key", "Escape")
        wait_until(lambda: not s.popup_visible(), 10, "the second Escape to close the popup")

    def test_escape_with_the_hanja_list_open_closes_the_list_and_the_next_closes(self):
        s, _, field = self.typed_in_hangul_mode("gks", "한")
        xdotool("key", "F9")  # the engine's Hanja key: its candidate list opens
        time.sleep(0.5)
        xdotool("key", "Escape")  # the engine keeps this one: the list closes
        time.sleep(1.0)
        self.assertTrue(s.popup_visible(), "the Escape that closed the Hanja list closed the popup")
        self.assertEqual(s.screen.text_of(field), "한")
        xdotool("key", "Escape")
        wait_until(lambda: not s.popup_visible(), 10, "the next Escape to close the popup")

    # -- the settings window ------------------------------------------------------------------------

    def note_field(self, s: Session):
        return wait_until(
            lambda: s.screen.find(SETTINGS_TITLE, "entry", "1번 메모")
            or s.screen.find(SETTINGS_TITLE, "text", "1번 메모"),
            10,
            "the first note",
        )

    def open_settings(self, s: Session):
        s.tray.choose(s.screen, "설정…")
        wait_until(s.settings_visible, 10, "the settings window")
        s.wait_settings_ready()
        s.front_settings()
        field = self.note_field(s)
        s.screen.click(field)
        time.sleep(0.3)
        return field

    def stored_note(self, s: Session) -> str | None:
        slots = s.home.read_settings().get("slots")
        return slots[0].get("note") if isinstance(slots, list) and slots else None

    def assert_note_settles(self, s: Session, expected: str, how: str):
        wait_until(lambda: self.stored_note(s) is not None, 10, f"{how}: the note in settings.json")
        # Whatever a late commit would do has happened well within this.
        time.sleep(1.5)
        self.assertEqual(self.stored_note(s), expected, how)

    def test_a_note_composing_when_the_focus_leaves_is_stored_once(self):
        leaves = [
            ("the window is closed", lambda s: xdotool("key", "alt+F4")),
            ("another application takes the focus", lambda s: s.editor.focus()),
        ]
        for index, (how, leave) in enumerate(leaves):
            if index:
                self.stop_input_method()
                self.start_input_method()
            with self.subTest(how):
                s = self.session(editor_text="다른 창")
                field = self.open_settings(s)
                self.engine.hangul_mode()
                press(IMOJI_GEUMJI)
                wait_until(lambda: s.screen.text_of(field) == "이모지 금지", 10, "the note on screen")
                leave(s)
                self.assert_note_settles(s, "이모지 금지", how)
                s.close()

    def test_a_note_composing_when_the_next_field_is_clicked_stays_in_its_field(self):
        s = self.session()
        field = self.open_settings(s)
        self.engine.hangul_mode()
        press(JJALGE)
        wait_until(lambda: s.screen.text_of(field) == "짧게", 10, "짧게 on screen")
        second = wait_until(
            lambda: s.screen.find(SETTINGS_TITLE, "entry", "2번 메모")
            or s.screen.find(SETTINGS_TITLE, "text", "2번 메모"),
            10,
            "the second note",
        )
        # Below the window's fold on this screen: brought into view first, as a user scrolls.
        s.screen.atspi.Component.scroll_to(second, s.screen.atspi.ScrollType.ANYWHERE)
        time.sleep(0.5)
        s.screen.click(second)
        self.assert_note_settles(s, "짧게", "clicking the next field")
        self.assertEqual(s.screen.text_of(second), "")
        self.assertEqual(s.home.read_settings()["slots"][1]["note"], "")


class IbusHangul(InputMethodTests, SessionCase):
    engine_class = Ibus


class Fcitx5Hangul(InputMethodTests, SessionCase):
    engine_class = Fcitx5


def wait_until_or_none(predicate, timeout: float):
    try:
        return wait_until(predicate, timeout, "")
    except RoadError:
        return None


if __name__ == "__main__":
    unittest.main()
