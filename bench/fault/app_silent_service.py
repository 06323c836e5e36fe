"""1,000 openings of the popup, each closed while its rewrite still waits on a silent service:
text selected in a real editor, the shortcut pressed, the popup's rewrite call seen at the
service, then Escape. The service takes every request and never answers. Prints the backend's
open file descriptors and resident memory and the connections still open at the service at the
start (after a warm-up), every 100 openings and at the end, and fails when the backend grows
past the bounds below or the service is left holding connections nobody waits for. Run by
bench/fault/app-silent-service (CORVANE_SILENT_OPENINGS for another count, CORVANE_SILENT_KIND
"service" or "openai" for the kind of connection)."""
from __future__ import annotations

import os
import socket
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "harness"))

from desktop import (
    POPUP_TITLE,
    SHORTCUT,
    App,
    Editor,
    Home,
    RoadError,
    Screen,  # noqa: E402
    key,
    press_chord,
    wait_until,
    window_viewable,
    window_with_role,
)

# The backend's figures are read, and bounded, as the rewrite soak beside this file does: growth
# from the first hundred openings to the end, where a leak of one descriptor or a few KiB per
# opening passes neither bound over the remaining nine hundred.
from app_soak import BACKEND_RSS_GROWTH_KB, FD_GROWTH, figures, rounds  # noqa: E402

# Connections the service may still see open once the last popup is closed: none is waited for.
# One second is far more than closing a connection takes on loopback.
OPEN_AFTER = 0
SETTLE_SECONDS = 1.0
WARM_UP = 10
TEXT = "이거 오늘까지 보내줘"


class SilentService:
    """Takes each request whole and then says nothing; counts the connections the client still
    holds open (a connection counts as closed once its reads end)."""

    def __init__(self):
        self.listener = socket.create_server(("127.0.0.1", 0), backlog=64)
        self.port = self.listener.getsockname()[1]
        self.lock = threading.Lock()
        self.requests = 0
        self.accepted = 0
        self.closed = 0
        self.stopping = False
        threading.Thread(target=self._accept, daemon=True).start()

    @property
    def url(self) -> str:
        return f"http://127.0.0.1:{self.port}"

    def open_connections(self) -> int:
        with self.lock:
            return self.accepted - self.closed

    def request_count(self) -> int:
        with self.lock:
            return self.requests

    def _accept(self) -> None:
        while not self.stopping:
            try:
                connection, _ = self.listener.accept()
            except OSError:
                return
            with self.lock:
                self.accepted += 1
            threading.Thread(target=self._hold, args=(connection,), daemon=True).start()

    def _hold(self, connection: socket.socket) -> None:
        data = b""
        counted = False
        try:
            while True:
                chunk = connection.recv(65536)
                if not chunk:
                    break
                data += chunk
                if not counted and b"\r\n\r\n" in data:
                    head, _, body = data.partition(b"\r\n\r\n")
                    length = 0
                    for line in head.split(b"\r\n"):
                        if line.lower().startswith(b"content-length:"):
                            length = int(line.split(b":")[1])
                    if len(body) >= length:
                        counted = True
                        with self.lock:
                            self.requests += 1
                        data = b""
        except OSError:
            pass
        finally:
            connection.close()
            with self.lock:
                self.closed += 1

    def stop(self) -> None:
        self.stopping = True
        self.listener.close()


def main() -> int:
    openings = int(os.environ.get("CORVANE_SILENT_OPENINGS", "1000"))
    kind = os.environ.get("CORVANE_SILENT_KIND", "service")
    service = SilentService()
    Screen.start_bus()
    home = Home()
    settings = {"inviteCode": "demo-code"}
    if kind == "openai":
        settings["connection"] = {
            "kind": "openai",
            "baseUrl": service.url + "/v1",
            "model": "stub-polite",
        }
    home.write_settings(settings)
    app = editor = None
    try:
        app = App(home, service.url)
        app.wait_trace(r"^popup page loaded", timeout=60)
        app.wait_trace(r"^settings page loaded", timeout=60)
        editor = Editor(home, TEXT)
        backend = app.process.pid
        popup = wait_until(lambda: window_with_role(POPUP_TITLE, "popup"), 20, "the popup window")

        def one_opening() -> None:
            sent = service.request_count()
            editor.select_all()
            editor.point_at_text()
            mark = len(app.trace())
            press_chord(SHORTCUT)
            reason = app.wait_trace(r"^popup <- event popup:open reason=", after=mark, timeout=20)
            if not app.trace()[reason].endswith("reason=grabbed"):
                # The editor answered the grab's copy late (a loaded machine): nothing was
                # sent; close the empty popup and count this opening again.
                wait_until(lambda: window_viewable(popup), 10, "the empty popup")
                key("Escape")
                wait_until(lambda: not window_viewable(popup), 10, "the empty popup to close")
                raise RoadError("missed")
            app.wait_trace(r"^popup -> invoke rewrite #", after=mark, timeout=20)
            wait_until(lambda: service.request_count() > sent, 20, "the request at the service")
            wait_until(lambda: window_viewable(popup), 10, "the popup to be mapped")
            key("Escape")
            wait_until(lambda: not window_viewable(popup), 10, "the popup to close")

        def opening() -> None:
            for _ in range(3):  # a missed grab is retried; three misses in a row is a fault
                try:
                    one_opening()
                    return
                except RoadError as error:
                    if str(error) != "missed":
                        raise
            raise RoadError("three grabs in a row missed the selection")

        def report(label: str) -> dict:
            time.sleep(SETTLE_SECONDS)
            fds, rss = figures(backend)
            row = {
                "fds": fds,
                "rss": rss,
                "open": service.open_connections(),
                "requests": service.request_count(),
            }
            print(
                f"{label:>6}  backend fds {fds:3d} RSS {rss / 1024:7.1f} MiB  "
                f"service: {row['requests']:4d} requests, {row['open']:3d} connections open",
                flush=True,
            )
            return row

        for _ in range(WARM_UP):
            opening()
        started = time.monotonic()
        start = report("start")
        base, end = rounds(openings, opening, report, start)
        took = time.monotonic() - started
    finally:
        for part in (editor, app):
            if part is not None:
                try:
                    part.stop()
                except Exception:
                    pass
        service.stop()
        home.remove()

    print(f"kind {kind}: {openings} openings in {took:.0f} s ({openings / took:.1f} a second)")
    fd_growth = end["fds"] - base["fds"]
    rss_growth = end["rss"] - base["rss"]
    print(
        f"backend from 100 to the end: fds {fd_growth:+d} (bound +{FD_GROWTH}), "
        f"RSS {rss_growth / 1024:+.1f} MiB (bound +{BACKEND_RSS_GROWTH_KB / 1024:.0f} MiB); "
        f"connections open at the service at the end: {end['open']} (bound {OPEN_AFTER})"
    )
    failures = []
    if fd_growth > FD_GROWTH:
        failures.append(f"the backend grew by {fd_growth} file descriptors")
    if rss_growth > BACKEND_RSS_GROWTH_KB:
        failures.append(f"the backend grew by {rss_growth / 1024:.1f} MiB")
    if end["open"] > OPEN_AFTER:
        failures.append(f"{end['open']} connections nobody waits for are still open")
    for failure in failures:
        print(f"FAIL: {failure}", file=sys.stderr)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
