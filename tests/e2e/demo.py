"""The main road, once, narrated, with screenshots: what `scripts/demo` runs inside a private
display. Exits 0 only when the editor holds the rewrite and the clipboard is what it was."""
from __future__ import annotations

import sys
import time
from pathlib import Path

# The one desktop harness (tests/harness) serves the display tests and the benchmarks too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
from desktop import ClipboardOwner, RoadError, clipboard_text, screenshot, wait_until
from road import Session

SENTENCE = "견적서 늦어져서 미안. 내일 보낼게"
EARLIER_CLIPBOARD = "회의록은 공유 폴더에 있어요 (earlier clipboard)"


def say(message: str) -> None:
    print(f"demo: {message}", flush=True)


def main(out: Path) -> int:
    out.mkdir(parents=True, exist_ok=True)
    for old in out.glob("*.png"):
        old.unlink()
    shots = []
    # Slower pieces than the stub's default so the streaming popup can be photographed.
    with Session(editor_text=SENTENCE, delay_ms=120) as s:
        try:
            walk(s, out, shots)
        except RoadError:
            shot = screenshot(out / "failure.png")
            print(f"demo: the screen at the failure: {shot}", file=sys.stderr)
            print("demo: the popup showed:\n" + s.popup_text(), file=sys.stderr)
            print(
                "demo: bridge messages (names only):\n" + "\n".join(s.app.trace()[-40:]),
                file=sys.stderr,
            )
            print("demo: corvane's standard error:\n" + s.app.stderr(), file=sys.stderr)
            raise

    say("the main road worked. Screenshots:")
    for shot in shots:
        print(f"      {shot}")
    return 0


def walk(s: Session, out: Path, shots: list) -> None:
    say(f"rewrite-stub on {s.stub.url}, home {s.home.root}")
    say(f"settings: {s.home.settings_path}")
    expected = s.stub.answer(SENTENCE, "report")
    say(f"editor holds {SENTENCE!r}; the service would answer {expected!r}")
    ClipboardOwner(EARLIER_CLIPBOARD.encode())
    say(f"clipboard set to {EARLIER_CLIPBOARD!r} by another program (xclip)")

    mark = s.grab_from_editor()
    say("selected the sentence (Ctrl+A) and pressed Shift+Ctrl+Space")
    s.wait_popup_open(mark)
    say("popup mapped with the grabbed text")
    s.app.wait_trace(r"^popup <- channel ", after=mark)
    wait_until(
        lambda: len([l for l in s.app.trace()[mark:] if l.startswith("popup <- channel")]) >= 3,
        20,
        "a few streamed pieces",
    )
    shots.append(screenshot(out / "1-popup-streaming.png"))
    say("streaming …")
    s.wait_rewrite_done(mark)
    page = s.wait_popup_shows(expected)
    time.sleep(0.6)  # the change highlight runs in a worker once the answer is complete
    shots.append(screenshot(out / "2-popup-done.png"))
    say("rewrite complete, changes highlighted; the popup shows:")
    for line in page.splitlines():
        print(f"      | {line}")

    s.press_enter_and_wait_hidden()
    say("pressed Enter: the popup hid and the rewrite was pasted")
    holds = s.wait_editor_holds(expected)
    say(f"the editor now holds {holds.rstrip()!r}")
    shots.append(screenshot(out / "3-editor-after-paste.png"))
    wait_until(
        lambda: clipboard_text() == EARLIER_CLIPBOARD, 5, "the earlier clipboard to come back"
    )
    say(f"the clipboard is what it was: {clipboard_text()!r}")

    log = s.home.log_lines()
    say(f"diagnostics log ({s.home.log_path}):")
    for line in log:
        print(f"      | {line}")

    s.tray.choose(s.screen, "설정…")
    wait_until(s.settings_visible, 10, "the settings window")
    time.sleep(1.0)  # let the page finish its first paint
    shots.append(screenshot(out / "4-settings.png"))
    say("opened 설정… from the tray")


if __name__ == "__main__":
    target = Path(sys.argv[1]) if len(sys.argv) > 1 else Path("demo")
    try:
        sys.exit(main(target.resolve()))
    except RoadError as failure:
        print(f"demo: FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
