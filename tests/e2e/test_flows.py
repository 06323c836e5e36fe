"""The flows a user lives through, one scenario each, on a real X display with the real program,
the real stub on loopback and a real editor. Assertions are on what the user sees or gets: mapped
windows, the text on screen (read through the accessibility tree), the editor's text, the
clipboard, the settings file and exit statuses."""
from __future__ import annotations

import base64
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
    ClipboardOwner,
    RoadError,
    SETTINGS_TITLE,
    SHORTCUT,
    POPUP_TITLE,
    casual_sentences,
    clipboard_read,
    clipboard_targets,
    clipboard_text,
    key,
    press_chord,
    selection_owned,
    type_text,
    wait_until,
)
from road import Session
from session_case import SessionCase

SENTENCES = {entry["text"]: entry["preset"] for entry in casual_sentences()}
CASUAL = "이거 오늘까지 보내줘"
CASUAL_2 = "견적서 늦어져서 미안. 내일 보낼게"
# A 2 × 2 PNG the user had copied before: an image, so the check covers more than text.
EARLIER_IMAGE = base64.b64decode(
    "iVBORw0KGgoAAAANSUhEUgAAAAIAAAACCAIAAAD91JpzAAAAFklEQVR4nGP4z8DAwMDAxMDAwMDAAAANHQEDasKb6QAAAABJRU5ErkJggg=="
)
INVALID_CODE_MESSAGE = "초대 코드가 올바르지 않아요. 설정에서 다시 확인해 주세요."


class Flows(SessionCase):
    maxDiff = None

    def assert_app_still_running(self, session: Session):
        self.assertTrue(session.app.running(), f"corvane ended; stderr: {session.app.stderr()}")

    # -- the main road ----------------------------------------------------------------------------

    def test_main_road_replaces_the_selection_and_keeps_the_earlier_clipboard(self):
        s = self.session(editor_text=CASUAL)
        expected = s.stub.answer(CASUAL, "report")
        ClipboardOwner(EARLIER_IMAGE, "image/png")

        mark = s.grab_from_editor()
        s.wait_popup_open(mark)
        # The earlier clipboard is back as soon as the grab is over, before the answer is in.
        wait_until(
            lambda: clipboard_read("image/png") == EARLIER_IMAGE,
            5,
            "the earlier image back on the clipboard after the grab",
        )
        s.wait_rewrite_done(mark)
        page = s.wait_popup_shows(expected)
        self.assertIn("바꾸기", page)

        s.press_enter_and_wait_hidden()
        s.wait_editor_holds(expected)
        # Once the editor has read the paste the earlier clipboard returns, image and all.
        wait_until(
            lambda: clipboard_read("image/png") == EARLIER_IMAGE,
            5,
            "the earlier image back on the clipboard after the paste",
        )
        self.assertIn("image/png", clipboard_targets())
        messages = [line.split(" ", 1)[-1] for line in s.home.log_lines()]
        self.assertTrue(any(m.startswith("grab: mousepad") for m in messages), messages)
        self.assertTrue(any(m.startswith("replace: mousepad") for m in messages), messages)
        self.assertNotIn("demo-code", "\n".join(messages))
        self.assert_app_still_running(s)

    def test_every_opening_takes_the_key_that_closed_the_one_before(self):
        # The popup hides on the press of Escape or Enter, so that key's release reaches another
        # window; the next opening's first press of the same key must still act, not count as
        # the held key's repeat.
        s = self.session(editor_text=CASUAL)
        for opening in range(1, 4):
            mark = s.grab_from_editor()
            s.wait_popup_open(mark)
            key("Escape")
            wait_until(lambda: not s.popup_visible(), 10, f"Escape to close opening {opening}")
            time.sleep(0.3)
        text = CASUAL
        for _ in range(2):
            text = s.stub.answer(text, "report")
            s.rewrite_and_paste(text)
        self.assert_app_still_running(s)

    def test_the_shortcut_pressed_over_the_popup_leaves_it_with_its_result(self):
        # The shortcut's key grab takes the keyboard from the popup while its keys are down;
        # that is not the user leaving it, and a press over our own window does nothing.
        s = self.session(editor_text=CASUAL)
        expected = s.stub.answer(CASUAL, "report")
        mark = s.grab_from_editor()
        s.wait_popup_open(mark)
        s.wait_rewrite_done(mark)
        s.wait_popup_shows(expected)

        again = len(s.app.trace())
        press_chord(SHORTCUT)
        deadline = time.monotonic() + 1.5
        while time.monotonic() < deadline:
            self.assertTrue(s.popup_visible(), "the popup hid when the shortcut was pressed")
            time.sleep(0.05)
        self.assertIn(expected, s.popup_text())
        self.assertFalse([l for l in s.app.trace()[again:] if "popup:open" in l])

        s.press_enter_and_wait_hidden()
        s.wait_editor_holds(expected)
        self.assert_app_still_running(s)

    def test_the_clipboard_manager_keeps_what_the_program_gave_back_after_it_quits(self):
        # After a grab the user's earlier clipboard is served by 누리결 itself (X keeps content
        # in its owner); quitting must hand it to the session's clipboard manager (xfsettingsd's
        # saves only what it is handed) rather than drop it. Over 1 MiB, so it goes in pieces.
        home = tempfile.mkdtemp(prefix="corvane-manager-home-")
        self.addCleanup(shutil.rmtree, home, True)
        manager = subprocess.Popen(
            ["xfsettingsd", "--no-daemon", "--sm-client-disable"],
            env={**os.environ, "HOME": home, "XDG_CONFIG_HOME": home},
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        self.addCleanup(manager.wait, 10)
        self.addCleanup(manager.terminate)
        wait_until(lambda: selection_owned("CLIPBOARD_MANAGER"), 10, "the clipboard manager")
        s = self.session(editor_text=CASUAL)
        earlier = ("지난주에 복사해 둔 회의록 " * 60000).encode()
        ClipboardOwner(earlier)

        mark = s.grab_from_editor()
        s.wait_popup_open(mark)
        wait_until(lambda: clipboard_read() == earlier, 10, "the earlier text back after the grab")
        key("Escape")
        s.tray.choose(s.screen, "종료")
        self.assertEqual(s.app.wait_exit(15), 0)
        wait_until(lambda: clipboard_read() == earlier, 10, "the earlier text after 누리결 quit")

    def test_chip_switched_mid_stream_pastes_the_new_chips_rewrite(self):
        # Slow pieces, so the switch lands while the first answer is still streaming.
        s = self.session(editor_text=CASUAL_2, delay_ms=250)
        first = s.stub.answer(CASUAL_2, "report")
        second = s.stub.answer(CASUAL_2, "peer")
        self.assertNotEqual(first, second)

        mark = s.grab_from_editor()
        s.wait_popup_open(mark)
        s.app.wait_trace(r"^popup <- channel ", after=mark)
        first_call = s.last_rewrite_id(mark)
        key("4")  # the fourth chip, 동료에게
        switched = s.app.wait_trace(
            r"^popup -> invoke rewrite #(\d+)$",
            after=s.app.wait_trace(rf"rewrite #{first_call}$", after=mark) + 1,
        )
        self.assertNotEqual(s.last_rewrite_id(mark), first_call)
        s.wait_rewrite_done(switched)
        s.wait_popup_shows(second)
        self.assertNotIn(first, s.popup_text())

        s.press_enter_and_wait_hidden()
        s.wait_editor_holds(second)
        # The chip the user chose is remembered for next time.
        wait_until(
            lambda: s.home.read_settings().get("lastSlotId") == "peer",
            10,
            "lastSlotId to be stored as peer",
        )

    # -- editor mode ------------------------------------------------------------------------------

    def test_editor_mode_from_the_tray_rewrites_typed_text_and_copies_it(self):
        s = self.session()
        expected = s.stub.answer(CASUAL, "report")
        mark, field = s.open_editor()
        self.assertIsNotNone(field)

        # The sentence goes in as a user brings it from elsewhere: pasted (xdotool cannot type
        # Hangul reliably: it remaps one spare key code per character and the web process reads
        # the keymap late), then a word typed at the end.
        ClipboardOwner(CASUAL.encode())
        key("ctrl+v")
        type_text(" ok")
        typed = wait_until(
            lambda: s.screen.text_of(field).endswith(" ok") and s.screen.text_of(field),
            10,
            "the text in the text box",
        )
        self.assertEqual(typed, CASUAL + " ok")
        key("BackSpace", "BackSpace", "BackSpace")
        wait_until(
            lambda: s.screen.text_of(field) == CASUAL, 5, "the text box to hold the sentence"
        )
        key("Return")
        s.wait_rewrite_done(mark)
        s.wait_popup_shows(expected)

        key("Return")
        wait_until(lambda: clipboard_text() == expected, 5, "the rewrite on the clipboard")
        s.wait_popup_shows("복사했어요. 원하는 곳에 붙여넣으세요.", timeout=5)
        wait_until(lambda: not s.popup_visible(), 5, "the popup to close after copying")
        self.assert_app_still_running(s)

    # -- invite code ------------------------------------------------------------------------------

    def test_invalid_code_shows_the_message_and_a_link_to_the_settings(self):
        s = self.session(editor_text=CASUAL, stored_code="wrong-code")
        mark = s.grab_from_editor()
        s.wait_popup_open(mark)
        s.wait_rewrite_done(mark)
        page = s.wait_popup_shows(INVALID_CODE_MESSAGE)
        self.assertNotIn("wrong-code", page)
        link = wait_until(
            lambda: s.screen.find(POPUP_TITLE, "push button", "설정 열기"), 10, "the 설정 열기 link"
        )
        s.screen.click(link)
        wait_until(s.settings_visible, 10, "the settings window")
        wait_until(lambda: not s.popup_visible(), 10, "the popup to hide")
        # The editor was not touched.
        self.assertEqual(s.editor.path.read_text(encoding="utf-8"), CASUAL)

    def test_a_new_invite_code_saved_in_settings_is_used_for_the_next_rewrite(self):
        s = self.session(code=None, editor_text=CASUAL_2, stub_code="fresh-code-42")
        # No code stored: the settings window opens by itself.
        wait_until(s.settings_visible, 30, "the settings window at start")
        s.wait_settings_ready()
        s.front_settings()
        field = wait_until(
            lambda: s.screen.find(SETTINGS_TITLE, "password text", "초대 코드")
            or s.screen.find(SETTINGS_TITLE, "entry", "초대 코드"),
            10,
            "the invite code field",
        )
        s.screen.click(field)
        type_text("fresh-code-42")
        save = s.screen.find(SETTINGS_TITLE, "push button", "저장")
        s.screen.click(save)
        wait_until(
            lambda: s.home.read_settings().get("inviteCode") == "fresh-code-42",
            10,
            "the new code in settings.json",
        )
        wait_until(lambda: "저장됨" in s.screen.page_text(SETTINGS_TITLE), 5, "저장됨")

        s.rewrite_and_paste(s.stub.answer(CASUAL_2, "report"))

    # -- shortcut ---------------------------------------------------------------------------------

    def test_a_recorded_shortcut_grabs_and_the_old_one_does_nothing(self):
        s = self.session(editor_text=CASUAL)
        s.tray.choose(s.screen, "설정…")
        wait_until(s.settings_visible, 10, "the settings window")
        s.wait_settings_ready()
        s.front_settings()
        change = wait_until(
            lambda: s.screen.find(SETTINGS_TITLE, "push button", "변경"), 10, "the 변경 button"
        )
        s.screen.click(change)
        wait_until(lambda: s.screen.find(SETTINGS_TITLE, "push button", "취소"), 5, "recording")
        key("ctrl+alt+k")
        wait_until(
            lambda: s.home.read_settings().get("shortcut") == "control+alt+KeyK",
            10,
            "the new shortcut in settings.json",
        )

        expected = s.stub.answer(CASUAL, "report")
        s.editor.select_all()
        s.editor.point_at_text()
        mark = len(s.app.trace())
        press_chord("shift+ctrl+space")
        self.assertTrue(s.no_popup_within(2.0, mark), "the old shortcut still opened the popup")
        self.assertEqual(s.editor.path.read_text(encoding="utf-8"), CASUAL)

        mark = s.grab_from_editor("ctrl+alt+k")
        s.wait_popup_open(mark)
        s.wait_rewrite_done(mark)
        s.wait_popup_shows(expected)

    def test_pausing_from_the_tray_stops_the_shortcut_until_resumed(self):
        s = self.session(editor_text=CASUAL)
        s.tray.choose(s.screen, "일시정지")
        time.sleep(0.5)
        s.editor.select_all()
        s.editor.point_at_text()
        mark = len(s.app.trace())
        press_chord("shift+ctrl+space")
        self.assertTrue(s.no_popup_within(2.0, mark), "a paused shortcut opened the popup")

        s.tray.choose(s.screen, "일시정지")
        time.sleep(0.5)
        mark = s.grab_from_editor()
        s.wait_popup_open(mark)

    # -- lifecycle --------------------------------------------------------------------------------

    def test_a_second_launch_hands_over_and_shows_the_settings_window(self):
        s = self.session()
        self.assertFalse(s.settings_visible())
        started = time.monotonic()
        self.assertEqual(s.app.launch_again(), 0)
        self.assertLess(time.monotonic() - started, 15)
        wait_until(s.settings_visible, 10, "the running instance's settings window")
        self.assertEqual(len([l for l in s.app.trace() if l == "popup page loaded"]), 1)
        self.assert_app_still_running(s)

    def test_quitting_from_the_tray_ends_with_status_zero(self):
        s = self.session(settings={"lastSlotId": "client"})
        s.tray.choose(s.screen, "종료")
        self.assertEqual(s.app.wait_exit(15), 0)
        settings = s.home.read_settings()
        self.assertEqual(settings.get("inviteCode"), "demo-code")
        self.assertEqual(settings.get("lastSlotId"), "client")


if __name__ == "__main__":
    unittest.main(verbosity=2)
