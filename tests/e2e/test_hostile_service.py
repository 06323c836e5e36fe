"""A hostile rewrite service against the desktop program: the real program, the real stub asked
for its hostile answers (tools/rewrite-stub's markers), text brought into the popup as a user
does. Each outcome must be what the service protocol gives or a clear error, the popup must
stay usable (it closes, and the next rewrite works), and a service that never answers must not
hold back a new shortcut press or quitting. Every outcome is printed (`outcome:` lines) for the
record. Memory and open-file figures are measured by bench/fault/app-soak, not here."""
from __future__ import annotations

import sys
import time
import unittest
from pathlib import Path

# The one desktop harness (tests/harness) serves the display tests and the benchmarks too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
from desktop import ClipboardOwner, clipboard_read, key, wait_until
from road import Session
from session_case import SessionCase

CASUAL = "이거 오늘까지 보내줘"
BROKEN = "응답을 받는 중에 연결이 끊겼어요."
TOO_LONG = "응답이 너무 길어서 받지 않았어요. 더 짧은 문장으로 다시 시도해 주세요."


def rewrite_typed(s: Session, text: str, timeout: float = 40) -> tuple[str, int]:
    """Opens the popup from the tray, pastes `text` into it and presses Enter; returns how the
    rewrite call ended ("resolve" or "reject") and the trace mark before the opening."""
    mark, field = s.open_editor()
    ClipboardOwner(text.encode())
    key("ctrl+v")
    wait_until(lambda: s.screen.text_of(field) == text, 10, "the text in the text box")
    key("Return")
    done = s.wait_rewrite_done(mark, timeout=timeout)
    return s.app.trace()[done].split(" ")[2], mark


def close_popup(s: Session) -> None:
    key("Escape")
    wait_until(lambda: not s.popup_visible(), 10, "the popup to close on Escape")


def record(case: str, ended: str, page: str) -> None:
    shown = " | ".join(
        line
        for line in page.splitlines()
        if line not in ("1 보고", "2 요청", "3 공지", "4 동료에게", "5 거래처", "설정")
    )
    print(f"outcome: {case}: {ended}: {shown[:300]!r}", file=sys.stderr, flush=True)


class HostileService(SessionCase):
    maxDiff = None

    def assert_usable(self, s: Session) -> None:
        """The program is still there and the next ordinary rewrite goes through."""
        self.assertTrue(s.app.running(), f"corvane ended; stderr: {s.app.stderr()}")
        expected = s.stub.answer(CASUAL, "report")
        ended, _ = rewrite_typed(s, CASUAL)
        self.assertEqual(ended, "resolve")
        s.wait_popup_shows(expected)
        close_popup(s)

    def test_each_hostile_answer_ends_as_the_protocol_says_and_the_popup_stays_usable(self):
        s = self.session()
        cases = [
            # marker, how the call ends, what the popup must show
            ("[[trickle]]", "resolve", ["회의 자료를 보내 드립니다."]),
            ("[[cut-syllable]]", "reject", [BROKEN]),
            # The media type is not examined: the page's text is the answer, tags and all.
            ("[[html]]", "resolve", ["<p>회의 자료입니다</p>"]),
            # No redirect is followed: a status outside 2xx is a service error naming it.
            ("[[redirect]]", "reject", ["302"]),
        ]
        for marker, ending, shows in cases:
            with self.subTest(marker=marker):
                ended, _ = rewrite_typed(s, f"회의 자료 {marker}")
                page = s.wait_popup_shows(shows[0])
                record(marker, ended, page)
                self.assertEqual(ended, ending, page)
                for text in shows:
                    self.assertIn(text, page)
                close_popup(s)
        self.assert_usable(s)

    def test_binary_garbage_is_decoded_with_replacement_characters_and_copied_as_shown(self):
        # The accessibility tree ends the text at its first NUL, so the outcome is read where a
        # user takes it: Enter in the editor popup copies the result.
        s = self.session()
        source = "회의 자료 [[garbage]]"
        ended, _ = rewrite_typed(s, source)
        self.assertEqual(ended, "resolve")
        key("Return")
        garbage = bytes(range(256)) + b"\xff\xfe\xc0\x80\xed\xa0\x80"
        # Decoded with U+FFFD, then cleaned: the C0 controls but tab and line feed, CR made a
        # line feed, and DEL are gone (the C1 range is not reached: 0x80..0x9F alone are no
        # UTF-8 and decode to U+FFFD).
        decoded = garbage.decode("utf-8", errors="replace")
        expected = "".join(
            "\n" if c == "\r" else c
            for c in decoded
            if c in "\t\n\r" or not (ord(c) < 0x20 or 0x7F <= ord(c) <= 0x9F)
        ).encode()
        # The clipboard held the pasted source until the copy replaced it.
        copied = wait_until(
            lambda: (lambda data: data if data and data != source.encode() else None)(
                clipboard_read()
            ),
            10,
            "the copied result",
        )
        record("[[garbage]]", ended, copied.decode(errors="replace")[120:200])
        self.assertEqual(copied, expected)
        wait_until(lambda: not s.popup_visible(), 10, "the popup to close after copying")
        self.assert_usable(s)

    def test_a_fifty_megabyte_answer_ends_with_a_clear_error_and_the_popup_stays_usable(self):
        # Past a mebibyte the call ends, so the popup never lays out the rest: Escape closes it
        # at once, and the next rewrite goes through.
        s = self.session()
        ended, _ = rewrite_typed(s, "회의 자료 [[huge]]", timeout=60)
        page = s.wait_popup_shows(TOO_LONG)
        record("[[huge]]", ended, page)
        self.assertEqual(ended, "reject")
        close_popup(s)
        self.assert_usable(s)

    def test_a_service_that_sends_no_head_holds_back_neither_a_new_press_nor_quitting(self):
        # The stall outlasts the test: whatever finishes here did not wait for it.
        s = self.session(editor_text=CASUAL)
        mark, field = s.open_editor()
        ClipboardOwner("회의 자료 [[stall]]".encode())
        key("ctrl+v")
        wait_until(lambda: s.screen.text_of(field).endswith("[[stall]]"), 10, "the text in the box")
        key("Return")
        stalled = s.app.wait_trace(r"^popup -> invoke rewrite #", after=mark)
        stalled_call = s.app.trace()[stalled].rsplit("#", 1)[1]
        close_popup(s)
        # Hidden while it waits for its head, the call is dropped at once with its connection:
        # it ends with success, long before the stall would have ended.
        ended = s.app.wait_trace(
            rf"^popup <- (resolve|reject) #{stalled_call}$", after=stalled, timeout=10
        )
        self.assertTrue(s.app.trace()[ended].startswith("popup <- resolve"), s.app.trace()[ended])

        # A new press over the editor: its own rewrite arrives while the first still waits.
        expected = s.stub.answer(CASUAL, "report")
        press = s.grab_from_editor()
        s.wait_popup_open(press)
        s.wait_rewrite_done(press)
        s.wait_popup_shows(expected)
        s.press_enter_and_wait_hidden()
        s.wait_editor_holds(expected)

        # Quitting with the exchange still open ends the program, with status 0.
        started = time.monotonic()
        s.tray.choose(s.screen, "종료")
        self.assertEqual(s.app.wait_exit(20), 0)
        record("[[stall]]", "quit", f"quit took {time.monotonic() - started:.1f} s")


if __name__ == "__main__":
    unittest.main(verbosity=2)
