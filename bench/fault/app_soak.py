"""1,000 rewrites in a row through the desktop program: the popup opened from the tray on a
pasted sentence, then "r" (a fresh version) pressed again and again, each press one rewrite
call through the page, the backend and the stub on loopback. Prints the open file descriptors
and resident memory of the backend (corvane), the page host (corvane-pages) and its web
process at the start (after a warm-up), every 100 rewrites and at the end, and fails when
either of our two programs grows past the bounds below. Run by bench/fault/app-soak."""
from __future__ import annotations

import os
import sys
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "harness"))

from desktop import ClipboardOwner, key, wait_until  # noqa: E402
from road import Session  # noqa: E402

# Growth allowed from the figures at the first hundred to the end: by then the web engine's
# memory-pressure monitor in the page host has opened its seven /proc and cgroup files, once.
# A leak of one descriptor or a few KiB per rewrite passes either bound within the remaining
# nine hundred; allocator and JIT noise stays inside.
FD_GROWTH = 4
BACKEND_RSS_GROWTH_KB = 16 * 1024
HOST_RSS_GROWTH_KB = 32 * 1024
WARM_UP = 20
TEXT = "이거 오늘까지 보내줘"


def children(pid: int) -> list[int]:
    out = []
    for task in Path(f"/proc/{pid}/task").glob("*"):
        try:
            out += [int(c) for c in (task / "children").read_text().split()]
        except OSError:
            pass
    return out


def named_child(pid: int, name: str) -> int | None:
    for child in children(pid):
        try:
            if Path(f"/proc/{child}/comm").read_text().strip().startswith(name):
                return child
        except OSError:
            pass
    return None


def fd_targets(pid: int) -> dict[str, str]:
    out = {}
    for fd in os.listdir(f"/proc/{pid}/fd"):
        try:
            out[fd] = os.readlink(f"/proc/{pid}/fd/{fd}")
        except OSError:
            pass
    return out


def figures(pid: int) -> tuple[int, int]:
    fds = len(os.listdir(f"/proc/{pid}/fd"))
    rss = 0
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            rss = int(line.split()[1])
    return fds, rss


def rounds(count: int, one, report, start: dict) -> tuple[dict, dict]:
    """`one` called `count` times with a report row every hundred (the last is the end's own);
    returns the row to measure growth from (the first hundred's, the start's when there are
    fewer) and the end's."""
    base = start
    for number in range(1, count + 1):
        one()
        if number % 100 == 0 and number != count:
            row = report(str(number))
            if number == 100:
                base = row
    return base, report("end")


class Trace:
    """The bridge trace read on from where it was last read."""

    def __init__(self, path: Path):
        self.path = path
        self.offset = 0
        self.lines: list[str] = []

    def read(self) -> list[str]:
        with open(self.path, "rb") as f:
            f.seek(self.offset)
            data = f.read()
        end = data.rfind(b"\n") + 1
        self.offset += end
        fresh = data[:end].decode().splitlines()
        self.lines += fresh
        return fresh


def main() -> int:
    rewrites = int(os.environ.get("CORVANE_SOAK_REWRITES", "1000"))
    with Session(delay_ms=0) as s:
        backend = s.app.process.pid
        host = wait_until(lambda: named_child(backend, "corvane-pages"), 10, "the page host")
        _, field = s.open_editor()
        ClipboardOwner(TEXT.encode())
        key("ctrl+v")
        wait_until(lambda: s.screen.text_of(field) == TEXT, 10, "the text in the text box")
        trace = Trace(s.app.trace_path)
        trace.read()
        web = None

        def one_rewrite(first: bool) -> None:
            key("Return" if first else "r")
            call = None
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                for line in trace.read():
                    if call is None and line.startswith("popup -> invoke rewrite #"):
                        call = line.rsplit("#", 1)[1]
                    elif call is not None and line in (
                        f"popup <- resolve #{call}",
                        f"popup <- reject #{call}",
                    ):
                        if line.startswith("popup <- reject"):
                            raise RuntimeError(f"rewrite #{call} failed")
                        return
                time.sleep(0.01)
            raise RuntimeError(f"no answer to a rewrite within 30 s (call {call})")

        def report(label: str) -> dict:
            nonlocal web
            web = web or named_child(host, "WebKitWebProces")
            row = {"backend": figures(backend), "host": figures(host)}
            if web:
                row["web"] = figures(web)
            shown = "  ".join(
                f"{name} fds {fds:3d} RSS {rss / 1024:7.1f} MiB" for name, (fds, rss) in row.items()
            )
            print(f"{label:>10}  {shown}", flush=True)
            return row

        for number in range(WARM_UP):
            one_rewrite(number == 0)
        started = time.monotonic()
        start = report("start")
        start_fds = {"backend": fd_targets(backend), "host": fd_targets(host)}
        base, end = rounds(rewrites, lambda: one_rewrite(False), report, start)
        took = time.monotonic() - started
        for name, pid in (("backend", backend), ("host", host)):
            opened = {
                fd: target
                for fd, target in fd_targets(pid).items()
                if start_fds[name].get(fd) != target
            }
            if opened:
                print(
                    f"{name}: descriptors opened since the start: "
                    + ", ".join(f"{fd}->{target}" for fd, target in sorted(opened.items()))
                )

    print(f"rewrites {rewrites} in {took:.0f} s ({rewrites / took:.1f} a second)")
    failures = []
    for name, rss_bound in (("backend", BACKEND_RSS_GROWTH_KB), ("host", HOST_RSS_GROWTH_KB)):
        fd_growth = end[name][0] - base[name][0]
        rss_growth = end[name][1] - base[name][1]
        print(
            f"{name} from 100 to the end: fds {fd_growth:+d} (bound +{FD_GROWTH}), RSS {rss_growth / 1024:+.1f} MiB "
            f"(bound +{rss_bound / 1024:.0f} MiB)"
        )
        if fd_growth > FD_GROWTH:
            failures.append(f"{name} grew by {fd_growth} file descriptors")
        if rss_growth > rss_bound:
            failures.append(f"{name} grew by {rss_growth / 1024:.1f} MiB")
    if "web" in start and "web" in end:
        print(
            f"web process (not bounded, for the record): fds {end['web'][0] - start['web'][0]:+d}, "
            f"RSS {(end['web'][1] - start['web'][1]) / 1024:+.1f} MiB"
        )
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
