"""A 50 MiB answer through the desktop program: the stub's "[[huge]]" answer rewritten in the
popup opened from the tray. The call ends once the answer passes what one rewrite may hand the
popup (a mebibyte). Prints the resident memory of the backend, the page host and its web
process before, at their peak while the answer streams, and 15 s after the popup closed; and how
long the call, and the popup's closing on Escape after it, took. Figures only: the
correctness of the outcome is tests/e2e/test_hostile_service.py's. Run by
bench/fault/app-huge-answer."""
from __future__ import annotations

import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "harness"))

from app_soak import figures, named_child  # noqa: E402
from desktop import key, wait_until  # noqa: E402
from road import Session  # noqa: E402
from test_hostile_service import rewrite_typed  # noqa: E402

# Escape must close the popup within this for the run to count as responsive.
CLOSE_BOUND_S = 10


def main() -> int:
    with Session() as s:
        pids = {"backend": s.app.process.pid}
        pids["host"] = wait_until(
            lambda: named_child(pids["backend"], "corvane-pages"), 10, "the page host"
        )
        pids["web"] = wait_until(
            lambda: named_child(pids["host"], "WebKitWebProces"), 10, "the web process"
        )
        before = {name: figures(pid)[1] for name, pid in pids.items()}
        peak = dict(before)
        stop = threading.Event()

        def sample():
            while not stop.is_set():
                for name, pid in pids.items():
                    try:
                        peak[name] = max(peak[name], figures(pid)[1])
                    except OSError:
                        pass
                time.sleep(0.05)

        sampler = threading.Thread(target=sample)
        sampler.start()
        started = time.monotonic()
        ended, _ = rewrite_typed(s, "회의 자료 [[huge]]", timeout=120)
        streamed = time.monotonic() - started
        key("Escape")
        closing = time.monotonic()
        try:
            wait_until(lambda: not s.popup_visible(), CLOSE_BOUND_S, "the popup to close")
            closed = f"{time.monotonic() - closing:.1f} s"
        except AssertionError:
            closed = f"not within {CLOSE_BOUND_S} s"
        # Longer than one poll of WebKit's memory-pressure watch (page_host.cpp), which is what
        # gives a long result's memory back.
        time.sleep(15)
        stop.set()
        sampler.join()
        after = {name: figures(pid)[1] for name, pid in pids.items()}
    print(
        f"the 50 MiB answer: call ended with {ended} after {streamed:.1f} s; "
        f"Escape closed the popup after {closed}"
    )
    for name in pids:
        print(
            f"{name:8} RSS before {before[name] / 1024:7.1f} MiB  peak {peak[name] / 1024:7.1f} MiB"
            f"  after close {after[name] / 1024:7.1f} MiB"
        )
    return 0 if ended == "reject" and not closed.startswith("not") else 1


if __name__ == "__main__":
    sys.exit(main())
