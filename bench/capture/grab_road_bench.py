"""Where the user waits on the grab and the paste for nothing, on the real program in a private
display with mousepad as the editor:

  empty press -> popup  the shortcut pressed with nothing selected (XTest, timed at the flush)
                        to the popup mapped, which opens as the editor (goal: p50 <= 200 ms)
  Enter -> editor       the Enter key press in the popup to the rewrite in mousepad's text, read
                        through the accessibility tree (goal: p50 <= 60 ms)

Run by bench/capture/run-road inside scripts/with-display; CORVANE_BUILD_DIR picks the build,
so an older build can be measured beside the current one. CORVANE_BENCH_ROUNDS sets the rounds
of each (15 by default)."""
from __future__ import annotations

import os
import statistics
import sys
import time
from pathlib import Path

root = Path(__file__).resolve().parents[2]
sys.path.insert(0, str(root / "tests" / "e2e"))
sys.path.insert(0, str(root / "tests" / "harness"))
sys.path.insert(0, str(root / "bench" / "e2e"))

from desktop import ClipboardOwner, key, wait_until  # noqa: E402
from road import Session  # noqa: E402
from road_bench import Keys, Watch, editor_text_node  # noqa: E402
from x11lib import viewable  # noqa: E402

ROUNDS = max(3, int(os.environ.get("CORVANE_BENCH_ROUNDS", "15")))
SENTENCE = "견적서 늦어져서 미안. 내일 보낼게"
EMPTY_GOAL_MS = 200
ENTER_GOAL_MS = 60


def describe(name: str, values: list[float], goal: float) -> str:
    values = sorted(values)
    p50 = statistics.median(values)
    return (
        f"{name:<22} p50 {p50:6.1f} ms, min {values[0]:6.1f}, max {values[-1]:6.1f} "
        f"({len(values)} rounds; goal p50 <= {goal} ms: {'met' if p50 <= goal else 'NOT met'})"
    )


def main() -> int:
    with Session(editor_text=SENTENCE) as s:
        keys = Keys()
        editor = Watch(
            s.screen, wait_until(lambda: editor_text_node(s.screen), 10, "the editor's text area")
        )
        expected = s.stub.answer(SENTENCE, "report")
        popup = None

        empty_ms = []
        for round_number in range(ROUNDS):
            s.editor.focus()
            key("ctrl+End")  # a caret, no selection
            time.sleep(0.3)
            mark = len(s.app.trace())
            pressed = keys.chord("Shift_L", "Control_L", "space")
            if popup is None:
                wait_until(s.popup_visible, 20, "the popup mapped", period=0.001)
                popup = int(s._window("누리결", "popup"))
            else:
                wait_until(
                    lambda: viewable(keys.display, popup), 20, "the popup mapped", period=0.001
                )
            empty_ms.append((time.monotonic() - pressed) * 1000)
            s.wait_popup_open(mark, reason="noSelection")
            key("Escape")
            wait_until(lambda: not s.popup_visible(), 10, "the popup to close")
            time.sleep(0.3)

        enter_ms = []
        for round_number in range(ROUNDS):
            if round_number > 0:
                # Put the sentence back (the previous round replaced it).
                s.editor.focus()
                key("ctrl+a")
                ClipboardOwner(SENTENCE.encode())
                key("ctrl+v")
                wait_until(lambda: editor.text() == SENTENCE, 10, "the sentence back")
            mark = s.grab_from_editor()
            s.wait_popup_open(mark)
            s.wait_rewrite_done(mark)
            s.wait_popup_shows(expected)
            time.sleep(0.3)
            entered = keys.chord("Return")
            wait_until(
                lambda: editor.text() == expected, 10, "the rewrite in the editor", period=0.001
            )
            enter_ms.append((time.monotonic() - entered) * 1000)
            time.sleep(0.8)  # the clipboard restore finishes before the next grab

        print(f"build: {os.environ.get('CORVANE_BUILD_DIR', '(default)')}")
        print(describe("empty press -> popup", empty_ms, EMPTY_GOAL_MS))
        print(describe("Enter -> editor", enter_ms, ENTER_GOAL_MS))
    return 0


if __name__ == "__main__":
    sys.exit(main())
