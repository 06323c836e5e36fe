"""The user's clipboard over many grab + paste cycles: another application owns the clipboard
with text, HTML, an image and a file list at once; each cycle grabs the editor's selection,
waits for the rewrite, pastes it with Enter, and then reads every target back. Prints how many
cycles held every target byte for byte. Run by bench/fault/clipboard-cycles."""
from __future__ import annotations

import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "harness"))

from desktop import clipboard_read, wait_until  # noqa: E402
from road import Session  # noqa: E402
from test_capture import EarlierClipboard  # noqa: E402
from test_flows import CASUAL, EARLIER_IMAGE  # noqa: E402

EARLIER = {
    "UTF8_STRING": "지난주 회의록 링크\n".encode(),
    "text/html": "<b>지난주</b> 회의록 &amp; 링크".encode(),
    "image/png": EARLIER_IMAGE,
    "x-special/gnome-copied-files": b"copy\nfile:///tmp/%ED%9A%8C%EC%9D%98%EB%A1%9D.txt",
    "text/uri-list": b"file:///tmp/%ED%9A%8C%EC%9D%98%EB%A1%9D.txt\r\n",
}


def differing_targets() -> list[str]:
    return [t for t, data in EARLIER.items() if clipboard_read(t) != data]


def main() -> int:
    cycles = int(os.environ.get("CORVANE_CYCLES", "100"))
    held = failed = 0
    started = time.monotonic()
    with Session(editor_text=CASUAL) as s:
        owner = EarlierClipboard(EARLIER)
        try:
            text = CASUAL
            for cycle in range(1, cycles + 1):
                expected = s.stub.answer(text, "report")
                try:
                    mark = s.grab_from_editor()
                    s.wait_popup_open(mark)
                    s.wait_rewrite_done(mark)
                    s.wait_popup_shows(expected)
                    s.press_enter_and_wait_hidden()
                    if expected != text:
                        s.wait_editor_holds(expected)
                    else:
                        # The answer to an already polite text is that text: the editor cannot
                        # show the paste, so only the clipboard is checked after it.
                        time.sleep(1.5)
                    text = expected
                    # The paste puts the user's clipboard back 700 ms after Ctrl+V.
                    wait_until(lambda: not differing_targets(), 5, "the earlier clipboard back")
                    held += 1
                except Exception as error:  # a cycle that fails is counted and reported
                    failed += 1
                    print(
                        f"cycle {cycle}: {error}; differing: {differing_targets()}",
                        file=sys.stderr,
                        flush=True,
                    )
                    if failed >= 5:
                        break
        finally:
            owner.close()
    print(f"cycles run             {held + failed}")
    print(f"cycles held byte-exact {held}")
    print(f"cycles failed          {failed}")
    print(f"seconds                {time.monotonic() - started:.0f}")
    return 0 if failed == 0 else 1


if __name__ == "__main__":
    sys.exit(main())
