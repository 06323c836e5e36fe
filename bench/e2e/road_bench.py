"""Timings of the main road over 20 presses, on the real program in a private display:

  press -> popup    the shortcut's key press (XTest, timed at the flush) to the popup on screen
                    with this rewrite's first text (see steps), and to that text read back
                    through the accessibility tree
  piece -> screen   a piece leaving the stub to its text appearing in the popup; a pass-through
                    proxy in front of tools/rewrite-stub stamps each piece as it goes out
                    (with --direct, each event of the Server-Sent Events stream that carries
                    text, the program talking to the stub as to an OpenAI-compatible server)
  Enter -> editor   the Enter key press to the rewrite appearing in mousepad's text
  steps             each press broken down by the page host's own stamps (CORVANE_SHOW_TIMING):
                    the opening's frame arriving, the page running it, the show, the map, the
                    view's first draw, the page's first frame, the view's draw of that frame;
                    the popup is on screen with its text once it is mapped and that frame
                    drawn, which is what both press rows are judged by
  long task         one more press whose result is 20,000 characters, streamed by the proxy in
                    100-character pieces: the longest gap the page's task probe saw while it
                    streamed in and while it was highlighted (WebKitGTK has no Long Tasks API)
  memory            PSS of corvane and every web-view process after the 20 rewrites and again
                    once the popup has been hidden 30 s, each process broken down by what its
                    memory map charges it to, and the distinct pages the four map together;
                    then with the long result on screen, and hidden 30 s after it

--direct runs the same presses through the direct connection (settings.json's "connection"
naming the proxy's /v1 and a model the stub lists) and gives the road's rows only: press ->
popup, piece -> screen and Enter -> editor, without the memory and the long result.

Run by bench/e2e/run inside scripts/with-display. Apart from the page host's stamps, what is on
screen is polled through the accessibility tree, so those timings include one read of it
(printed as the resolution) and the tree catching up with the page: they are upper bounds of
what the user sees."""
from __future__ import annotations

import argparse
import array
import http.client
import http.server
import json
import os
import statistics
import subprocess
import sys
import threading
import time
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "e2e"))
sys.path.insert(0, str(Path(__file__).resolve().parents[2] / "tests" / "harness"))

from desktop import (
    POPUP_TITLE,
    App,
    ClipboardOwner,
    RoadError,
    key,  # noqa: E402
    wait_until,
    window_with_role,
)
from road import Session  # noqa: E402
from x11lib import keycode, viewable, xlib, xtst  # noqa: E402

# Fewer presses or a shorter idle make a quick look at one figure, never the published ones;
# CORVANE_BENCH_LONG_ONLY=1 runs the long result alone, as the first press after start.
PRESSES = max(2, int(os.environ.get("CORVANE_BENCH_PRESSES", "20")))
HIDDEN_SECONDS = float(os.environ.get("CORVANE_BENCH_HIDDEN_SECONDS", "30"))
# The program's own goals; the trim for memory must leave both no worse than the 4.3 ms and
# 165 ms they measured on a quiet machine before it, which only a quiet machine can show.
PIECE_GOAL_MS = 30
ENTER_GOAL_MS = 400
SENTENCE = "견적서 늦어져서 미안. 내일 보낼게"
# The long result: the page benchmark's 20,000-character pair (bench/ui/corpus.mjs), streamed
# in pieces of about what the service sends at a time.
LONG_PIECE_CHARS = 100
LONG_PIECE_GAP_S = 0.01
TASK_GOAL_MS = 50
# What the bench hands on to the program for a comparison run: the page host without its
# warm-up.
PASSED_ON = ("CORVANE_PAGES_NO_WARM_UP",)
# The direct connection's model: the one the stub lists unless told otherwise.
DIRECT_MODEL = "stub-polite"


# -- keys through XTest, timed where they leave for the server ------------------------------------


class Keys:
    def __init__(self):
        self.display = xlib.XOpenDisplay(None)
        if not self.display:
            raise RoadError("cannot open the display for XTest")

    def chord(self, *names: str) -> float:
        """Presses the keys in order and releases them in reverse; returns the time of the
        flush that carried the last key's press."""
        codes = [keycode(self.display, n) for n in names]
        for code in codes:
            xtst.XTestFakeKeyEvent(self.display, code, True, 0)
        xlib.XFlush(self.display)
        pressed = time.monotonic()
        time.sleep(0.03)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(self.display, code, False, 0)
        xlib.XFlush(self.display)
        return pressed


# -- a pass-through proxy that stamps each piece --------------------------------------------------


class PieceClock:
    def __init__(self):
        self.lock = threading.Lock()
        self.sent: list[float] = []
        self.long_answer: str | None = None  # answered by the proxy itself, in pieces
        self.last_chat: bytes | None = None  # the direct connection's last request body

    def stamp(self):
        with self.lock:
            self.sent.append(time.monotonic())


class EventPieces:
    """Counts the events of a Server-Sent Events stream that carry text as their bytes go by,
    so the proxy stamps the write that completes one: the role-only first delta, the finish,
    the usage chunk and [DONE] show nothing and are not pieces."""

    def __init__(self):
        self.pending = b""

    def feed(self, data: bytes) -> int:
        self.pending += data.replace(b"\r\n", b"\n").replace(b"\r", b"\n")
        *events, self.pending = self.pending.split(b"\n\n")
        return sum(1 for event in events if event_text(event))


def event_text(event: bytes) -> str:
    lines = event.decode("utf-8", "replace").split("\n")
    data = "\n".join(line[5:].removeprefix(" ") for line in lines if line.startswith("data:"))
    try:
        choices = json.loads(data).get("choices") or [{}]
        return (choices[0].get("delta") or {}).get("content") or ""
    except (ValueError, AttributeError):
        return ""  # [DONE], a comment, or what the stub never sends


def start_proxy(upstream_port: int, clock: PieceClock, events: bool = False) -> int:
    """With `events`, the answers are Server-Sent Events and only a write that completes an
    event with text is stamped; otherwise every piece of the body is text and is stamped."""

    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.1"

        def log_message(self, *args):
            pass

        def do_GET(self):
            # The direct connection's model list (the settings page's check): passed through.
            upstream = http.client.HTTPConnection("127.0.0.1", upstream_port, timeout=60)
            headers = {k: v for k, v in self.headers.items() if k.lower() == "authorization"}
            upstream.request("GET", self.path, headers=headers)
            answer = upstream.getresponse()
            body = answer.read()
            upstream.close()
            self.send_response(answer.status)
            self.send_header("Content-Type", answer.getheader("Content-Type", "text/plain"))
            self.send_header("Content-Length", str(len(body)))
            self.end_headers()
            self.wfile.write(body)

        def do_POST(self):
            body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
            if clock.long_answer is not None:
                self.send_long(clock.long_answer)
                return
            if events:
                with clock.lock:
                    clock.last_chat = body
            upstream = http.client.HTTPConnection("127.0.0.1", upstream_port, timeout=60)
            headers = {
                k: v
                for k, v in self.headers.items()
                if k.lower() in ("authorization", "content-type", "accept")
            }
            upstream.request("POST", self.path, body=body, headers=headers)
            answer = upstream.getresponse()
            pieces = EventPieces() if events else None
            self.send_response(answer.status)
            self.send_header("Content-Type", answer.getheader("Content-Type", "text/plain"))
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            try:
                while True:
                    piece = answer.read1(65536)
                    if not piece:
                        break
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.flush()
                    if pieces is None or pieces.feed(piece):
                        clock.stamp()
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass  # the popup moved on; nothing to time
            finally:
                upstream.close()

        def send_long(self, answer: str):
            self.send_response(200)
            self.send_header("Content-Type", "text/plain; charset=utf-8")
            self.send_header("Transfer-Encoding", "chunked")
            self.end_headers()
            try:
                for at in range(0, len(answer), LONG_PIECE_CHARS):
                    piece = answer[at : at + LONG_PIECE_CHARS].encode()
                    self.wfile.write(b"%x\r\n%s\r\n" % (len(piece), piece))
                    self.wfile.flush()
                    time.sleep(LONG_PIECE_GAP_S)
                self.wfile.write(b"0\r\n\r\n")
                self.wfile.flush()
            except (BrokenPipeError, ConnectionResetError):
                pass

    server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server.server_address[1]


# -- what is on screen, polled through the accessibility tree -------------------------------------


class Watch:
    """Polls one accessible's text as fast as the accessibility bus answers."""

    def __init__(self, screen, node):
        self.screen = screen
        self.node = node

    def text(self) -> str:
        try:
            parts = []
            for index in range(self.node.get_child_count()):
                child = self.node.get_child_at_index(index)
                parts.append(self.screen.text_of(child).replace("\ufffc", ""))
            return "".join(parts) or self.screen.text_of(self.node).replace("\ufffc", "")
        except Exception:
            return ""


def result_region(screen):
    """The popup's result area (the live region the answer streams into)."""
    frame = screen.frame("corvane", POPUP_TITLE)
    for node in screen.nodes(frame) if frame else []:
        try:
            attributes = node.get_attributes() or {}
        except Exception:
            continue
        if any("polite" in str(value) for value in attributes.values()):
            return node
    return None


def editor_text_node(screen):
    for app in screen._apps("mousepad"):
        for node in screen.nodes(app):
            try:
                if node.get_role_name() == "text":
                    return node
            except Exception:
                continue
    return None


def process_tree(root_pid: int) -> list[int]:
    children: dict[int, list[int]] = {}
    for entry in Path("/proc").iterdir():
        if not entry.name.isdigit():
            continue
        try:
            fields = (entry / "stat").read_text().rsplit(")", 1)[1].split()
            children.setdefault(int(fields[1]), []).append(int(entry.name))
        except OSError:
            continue
    pending, tree = [root_pid], []
    while pending:
        pid = pending.pop()
        tree.append(pid)
        pending.extend(children.get(pid, []))
    return tree


def mapping_kind(name: str) -> str:
    """What a mapping of smaps is, coarsely: the cause its memory is charged to."""
    if not name or name.startswith("[anon") or name == "[heap]":
        return "heap and other anonymous memory"
    if name.startswith("["):
        return "stacks and kernel pages"
    base = name.rsplit("/", 1)[-1]
    if base.endswith((".ttf", ".ttc", ".otf")):
        return "font files"
    if "fontconfig" in name:
        return "fontconfig caches"
    if "memfd:" in name or name.startswith("/dev/shm") or name.startswith("/SYSV"):
        return "shared memory (painted frames)"
    for marker, kind in (
        ("libwebkit2gtk", "WebKit code"),
        ("libjavascriptcore", "JavaScriptCore code"),
        ("libLLVM", "LLVM (Mesa)"),
        ("_dri.so", "Mesa drivers"),
        ("libgallium", "Mesa drivers"),
        ("libflite", "speech voices (flite)"),
        ("libicudata", "ICU data"),
        ("libgtk", "GTK and GDK"),
        ("libgdk", "GTK and GDK"),
        (".so", "other libraries"),
    ):
        if marker in base:
            return kind
    return "other files"


def memory_of(pid: int) -> tuple[str, int, int, dict[str, int]]:
    """(name, RSS, PSS, PSS by cause) in bytes, read from /proc."""
    name = Path(f"/proc/{pid}/comm").read_text().strip()
    rss = 0
    for line in Path(f"/proc/{pid}/status").read_text().splitlines():
        if line.startswith("VmRSS:"):
            rss = int(line.split()[1]) * 1024
    kinds: dict[str, int] = {}
    mapping = ""
    for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
        fields = line.split()
        if fields and "-" in fields[0] and not fields[0].endswith(":"):
            mapping = " ".join(fields[5:])
        elif fields and fields[0] == "Pss:":
            kind = mapping_kind(mapping)
            kinds[kind] = kinds.get(kind, 0) + int(fields[1]) * 1024
    return name, rss, sum(kinds.values()), kinds


def distinct_pages(pids: list[int]) -> int | None:
    """Bytes of the distinct physical pages the processes map: what the program holds whatever
    else runs. PSS shares a library's pages with every process on the machine that maps them, so
    on a machine where other WebKit programs run it reads low. None without the right to read
    page frame numbers (root)."""
    frames: set[int] = set()
    for pid in pids:
        try:
            ranges = []
            start = None
            for line in Path(f"/proc/{pid}/smaps").read_text().splitlines():
                fields = line.split()
                if fields and "-" in fields[0] and not fields[0].endswith(":"):
                    low, high = (int(x, 16) for x in fields[0].split("-"))
                    start = (low, high)
                elif fields and fields[0] == "Rss:" and int(fields[1]) > 0 and start:
                    ranges.append(start)
            with open(f"/proc/{pid}/pagemap", "rb") as pagemap:
                for low, high in ranges:
                    pagemap.seek(low // 4096 * 8)
                    entries = array.array("Q", pagemap.read((high - low) // 4096 * 8))
                    frames.update(e & 0x7FFFFFFFFFFFFF for e in entries if e >> 63)
        except OSError:
            continue
    frames.discard(0)
    return len(frames) * 4096 if frames else None


def resident_memory(root_pid: int) -> tuple[int, int, list[dict]]:
    """(RSS, PSS) in bytes of the process and all its descendants, and each one's share."""
    processes = []
    for pid in process_tree(root_pid):
        try:
            name, rss, pss, kinds = memory_of(pid)
        except OSError:
            continue  # ended while being read
        processes.append({"name": name, "rss": rss, "pss": pss, "kinds": kinds})
    return (sum(p["rss"] for p in processes), sum(p["pss"] for p in processes), processes)


def footprint(root_pid: int) -> str:
    pages = distinct_pages(process_tree(root_pid))
    return f"{pages / 2**20:.0f} MiB" if pages is not None else "unknown (needs root)"


def describe_memory(processes: list[dict]) -> str:
    lines = []
    for p in sorted(processes, key=lambda p: -p["pss"]):
        lines.append(f"  {p['name']:<18} PSS {p['pss'] / 2**20:6.1f} MiB")
        for kind, size in sorted(p["kinds"].items(), key=lambda kv: -kv[1]):
            if size >= 2**19:
                lines.append(f"      {size / 2**20:6.1f}  {kind}")
    return "\n".join(lines)


def long_pair() -> tuple[str, str]:
    corpus = Path(__file__).resolve().parents[1] / "ui" / "corpus.mjs"
    script = (
        f"import({json.dumps(str(corpus))}).then((m) => {{ const p = m.rewritePair(20000, "
        "{ seed: 5, heavy: true }); process.stdout.write(JSON.stringify([p.source, p.rewrite])); })"
    )
    out = subprocess.run(["node", "-e", script], capture_output=True, check=True).stdout
    source, rewrite = json.loads(out)
    return source, rewrite


def task_reports(stderr: str) -> list[tuple[float, float, bool]]:
    """The page's task probe (CORVANE_SHOW_TIMING): (stamp, longest gap in ms, highlighted)."""
    reports = []
    for line in stderr.splitlines():
        fields = line.split()
        if len(fields) == 6 and fields[:3] == ["show-timing", "popup", "task"]:
            reports.append((float(fields[5]), float(fields[3]), fields[4] == "1"))
    return reports


def show_steps(stderr: str) -> list[dict[str, float]]:
    """The page host's steps of each showing of the popup (CORVANE_SHOW_TIMING), in order: the
    opening's event reaching the hidden page and run there, the show, the map, the view's first
    draw and the page's first frame, each in monotonic milliseconds."""
    showings: list[dict[str, float]] = []
    current: dict[str, float] = {}
    for line in stderr.splitlines():
        fields = line.split()
        if len(fields) < 4 or fields[0] != "show-timing" or fields[1] != "popup":
            continue
        step, stamp = " ".join(fields[2:-1]), float(fields[-1])
        if step.startswith("task "):
            continue
        if step == "deliver" and (
            "show" in current or "deliver" in current and "delivered" in current
        ):
            showings.append(current)
            current = {}
        current.setdefault(step, stamp)
    if current:
        showings.append(current)
    return showings


STEP_NAMES = (
    ("deliver", "the opening's frame in the page host (after the grab)"),
    ("delivered", "popup:open run by the page"),
    ("show", "show asked (after placing)"),
    ("shown", "GTK has shown the window"),
    ("mapped", "window mapped"),
    ("view drawn", "the view's first draw"),
    ("page frame", "the page's first frame after the show"),
    ("frame drawn", "the view's first draw after that frame"),
)
# The steps that must all have happened for the popup to be on screen with this opening's text:
# the window mapped and the page's frame of this opening drawn into it.
DRAWN_STEPS = ("mapped", "frame drawn")


def describe_steps(pressed: float, steps: dict[str, float]) -> str:
    """Each step's time after the press, in the order they happened (the opening's event runs
    in the page while the window is being shown)."""
    names = dict(STEP_NAMES)
    done = sorted(
        (stamp - pressed * 1000, names[step]) for step, stamp in steps.items() if step in names
    )
    return "; ".join(f"{name} at {at:.1f}" for at, name in done) + " (ms)"


def percentile(values: list[float], fraction: float) -> float:
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(round(fraction * (len(ordered) - 1))))]


def describe(name: str, values_ms: list[float], goal_ms: float | None) -> str:
    line = (
        f"{name:<18} n={len(values_ms):<3} p50={statistics.median(values_ms):7.1f} ms  "
        f"p90={percentile(values_ms, 0.9):7.1f} ms  max={max(values_ms):7.1f} ms"
    )
    if goal_ms is not None:
        met = "met" if statistics.median(values_ms) <= goal_ms else "NOT met"
        line += f"  (goal p50 <= {goal_ms:g} ms: {met})"
    return line


def measure_long_result(s, clock: PieceClock, keys: Keys, editor: Watch) -> dict:
    """One press whose result is 20,000 characters: the page's longest main-thread task while
    it streams in and while it is highlighted (the task probe), and what the program holds once
    the popup has been hidden again."""
    source, rewrite = long_pair()
    s.editor.focus()
    key("ctrl+a")
    s.editor.focus()
    ClipboardOwner(source.encode())
    key("ctrl+v")
    wait_until(lambda: len(editor.text()) >= len(source) - 50, 30, "the long source in the editor")
    s.editor.select_all()
    s.editor.point_at_text()
    time.sleep(0.5)
    clock.long_answer = rewrite
    mark = len(s.app.trace())
    keys.chord("Shift_L", "Control_L", "space")
    started = time.monotonic() * 1000
    s.wait_rewrite_done(mark, timeout=120)
    streamed = time.monotonic() * 1000

    def highlighted():
        return any(shown for stamp, _, shown in task_reports(s.app.stderr()) if stamp >= streamed)

    try:
        wait_until(highlighted, 120, "the long result's highlight", period=0.2)
        shown_ms = (
            max(stamp for stamp, _, shown in task_reports(s.app.stderr()) if shown) - streamed
        )
    except RoadError:
        shown_ms = None
    time.sleep(1)
    reports = [r for r in task_reports(s.app.stderr()) if r[0] >= started]
    streaming = [gap for stamp, gap, _ in reports if stamp <= streamed + 250]
    highlighting = [gap for stamp, gap, _ in reports if stamp > streamed + 250]
    _, long_pss, long_processes = resident_memory(s.app.process.pid)
    key("Escape")
    clock.long_answer = None
    time.sleep(HIDDEN_SECONDS)
    _, after_pss, after_processes = resident_memory(s.app.process.pid)
    return {
        "source_chars": len(source),
        "result_chars": len(rewrite),
        "streaming_longest_ms": max(streaming, default=0.0),
        "highlighting_longest_ms": max(highlighting, default=0.0),
        "highlight_shown_after_ms": shown_ms,
        "pss_bytes": long_pss,
        "probe": [(stamp - streamed, gap, shown) for stamp, gap, shown in reports],
        "processes": long_processes,
        "hidden_pss_bytes": after_pss,
        "hidden_processes": after_processes,
    }


def check_direct_answer(s, clock: PieceClock, expected: str) -> None:
    """The direct connection's answer is the stub's rule-based rewrite of the same preset, so
    the screen and the editor are waited for on the same text; said plainly if it is not."""
    with clock.lock:
        body = clock.last_chat
    if body is None:
        raise RoadError("the program sent the proxy no chat request")
    whole = dict(json.loads(body), stream=False)
    upstream = http.client.HTTPConnection("127.0.0.1", s.stub.port, timeout=30)
    upstream.request(
        "POST",
        "/v1/chat/completions",
        body=json.dumps(whole).encode(),
        headers={"Content-Type": "application/json"},
    )
    answer = json.loads(upstream.getresponse().read())["choices"][0]["message"]["content"]
    upstream.close()
    if answer != expected:
        raise RoadError(
            f"the direct connection's answer {answer!r} is not the service's "
            f"{expected!r}: the bench waits for the wrong text"
        )


def write_figures(result: dict, default: str) -> None:
    """The raw figures as JSON where CORVANE_BENCH_OUT says (else `default`), for comparing runs."""
    out = Path(os.environ.get("CORVANE_BENCH_OUT", default))
    out.parent.mkdir(parents=True, exist_ok=True)
    out.write_text(json.dumps(result, indent=1))
    print(f"raw figures: {out}")


def main() -> int:
    parser = argparse.ArgumentParser(description="The main road's timings on the real program.")
    parser.add_argument(
        "--direct",
        action="store_true",
        help="through the direct connection (OpenAI-compatible), road rows only",
    )
    direct = parser.parse_args().direct
    # Pieces 100 ms apart: each one's arrival on screen is unambiguous.
    with Session(editor_text=SENTENCE, delay_ms=100) as s:
        clock = PieceClock()
        proxy_port = start_proxy(s.stub.port, clock, events=direct)
        # The program must talk to the proxy: restart it with the proxy's address.
        s.app.stop()
        s.app.trace_path.unlink(missing_ok=True)  # the new process writes a trace of its own
        env = {
            "CORVANE_SHOW_TIMING": "1",
            **{k: v for k, v in os.environ.items() if k in PASSED_ON},
        }
        if direct:
            # As the settings page writes it; the stub asks for no key.
            s.home.write_settings(
                dict(
                    s.home.read_settings(),
                    connection={
                        "kind": "openai",
                        "baseUrl": f"http://127.0.0.1:{proxy_port}/v1",
                        "model": DIRECT_MODEL,
                    },
                )
            )
            s.app = App(s.home, None, env)
        else:
            s.app = App(s.home, f"http://127.0.0.1:{proxy_port}", env)
        s._windows.clear()  # the new process has windows of its own
        s.app.wait_trace(r"^popup page loaded", timeout=60)
        s.app.wait_trace(r"^settings page loaded", timeout=60)
        expected = s.stub.answer(SENTENCE, "report")
        keys = Keys()
        editor = Watch(
            s.screen, wait_until(lambda: editor_text_node(s.screen), 10, "the editor's text area")
        )
        region = None
        first_mapped_ms = first_lookup_ms = 0.0
        # The popup's window and its result area exist before the first press once the page
        # host has warmed the popup up; found now, the first press is timed like the others.
        # Without the warm-up they appear only with the first show and are looked for then.
        time.sleep(1)
        popup_window = window_with_role(POPUP_TITLE, "popup")
        mapped = int(popup_window) if popup_window else None
        try:
            region = Watch(
                s.screen, wait_until(lambda: result_region(s.screen), 2, "the popup's result area")
            )
        except RoadError:
            region = None
        found_before = region is not None
        how_mapped = "asked of the X server" if mapped else "found by xdotool"

        def popup_mapped():
            return viewable(keys.display, mapped) if mapped else s.popup_visible()

        resolution = []

        press_ms, piece_ms, enter_ms = [], [], []
        pressed_at = []
        if os.environ.get("CORVANE_BENCH_LONG_ONLY"):
            long_round = measure_long_result(s, clock, keys, editor)
            print(json.dumps({k: v for k, v in long_round.items() if "process" not in k}))
            print(describe_memory(long_round["processes"]))
            print(describe_memory(long_round["hidden_processes"]))
            return 0
        for round_number in range(PRESSES):
            if round_number > 0:
                # Put the sentence back (the previous round replaced it).
                s.editor.focus()
                key("ctrl+a")
                s.editor.focus()
                ClipboardOwner(SENTENCE.encode())
                key("ctrl+v")
                wait_until(lambda: editor.text() == SENTENCE, 10, "the sentence back in the editor")
            s.editor.select_all()
            s.editor.point_at_text()
            time.sleep(0.3)
            mark = len(s.app.trace())
            first_piece = len(clock.sent)
            pressed = keys.chord("Shift_L", "Control_L", "space")
            pressed_at.append(pressed)
            if round_number == 0:
                wait_until(popup_mapped, 20, "the popup mapped", period=0.001)
                first_mapped_ms = (time.monotonic() - pressed) * 1000
                if mapped is None:
                    mapped = int(window_with_role(POPUP_TITLE, "popup"))
            if region is None:
                # The popup's accessible text exists only once it has been shown, so the first
                # round finds it after the map: that walk of the tree is the bench's own cost,
                # timed apart, and the first press is known to lie between the map and the read.
                looking = time.monotonic()
                region = Watch(
                    s.screen,
                    wait_until(lambda: result_region(s.screen), 20, "the popup's result area"),
                )
                first_lookup_ms = (time.monotonic() - looking) * 1000

            # The popup with its text: mapped, and showing this rewrite (its placeholder or the
            # first piece), not what it showed last time.
            def popup_with_text():
                if not popup_mapped():
                    return False
                shown = region.text()
                return shown == "다듬는 중…" or (
                    shown and shown != expected and expected.startswith(shown)
                )

            try:
                wait_until(popup_with_text, 20, "the popup with this rewrite's text", period=0.001)
            except RoadError:
                reason = [l for l in s.app.trace()[mark:] if "popup:open" in l]
                print(f"round {round_number + 1}: no popup text ({reason}); skipped", flush=True)
                key("Escape")
                time.sleep(1)
                continue
            press_ms.append((time.monotonic() - pressed) * 1000)

            # Every change of the streamed text, as fast as it can be read.
            changes = []
            last = None
            deadline = time.monotonic() + 30
            while time.monotonic() < deadline:
                before = time.monotonic()
                shown = region.text()
                after = time.monotonic()
                resolution.append((after - before) * 1000)
                if shown != last:
                    changes.append((after, shown))
                    last = shown
                if shown == expected or shown.startswith(expected):
                    break
            with clock.lock:
                sent = clock.sent[first_piece:]
            for stamp in sent:
                later = [when for when, _ in changes if when >= stamp]
                if later:
                    piece_ms.append((later[0] - stamp) * 1000)
            s.wait_rewrite_done(mark)
            if direct and round_number == 0:
                check_direct_answer(s, clock, expected)
            time.sleep(0.3)
            entered = keys.chord("Return")
            wait_until(
                lambda: editor.text() == expected, 10, "the rewrite in the editor", period=0.001
            )
            enter_ms.append((time.monotonic() - entered) * 1000)
            print(
                f"round {round_number + 1:2}: press->popup {press_ms[-1]:6.1f} ms, "
                f"enter->editor {enter_ms[-1]:6.1f} ms",
                flush=True,
            )
            time.sleep(0.8)  # let the clipboard restore finish before the next grab

        if not direct:
            rss, pss, processes = resident_memory(s.app.process.pid)
            pages = footprint(s.app.process.pid)
            # A tray program spends most of the day with its popup hidden; what it gives back
            # then is the figure that matters most.
            time.sleep(HIDDEN_SECONDS)
            _, hidden_pss, hidden_processes = resident_memory(s.app.process.pid)
            hidden_pages = footprint(s.app.process.pid)
            long_round = measure_long_result(s, clock, keys, editor)
        print()
        if direct:
            print(
                f"through the direct connection (OpenAI-compatible, model {DIRECT_MODEL}): "
                f"{len(clock.sent)} pieces with text stamped"
            )
        first, steady = press_ms[0], press_ms[1:]
        # Where each press's time went, in the page host's own stamps.
        showings = [w for w in show_steps(s.app.stderr()) if "show" in w][: len(pressed_at)]
        steps_known = len(showings) == len(pressed_at)
        # On screen with its text: the window mapped and the page's frame of this opening drawn
        # into it, whichever came last. Both rows are judged by it; the read through the
        # accessibility tree adds the tree catching up and the bench's own polling, and is
        # printed beside it as the upper bound.
        stamped = steps_known and all(step in w for w in showings for step in DRAWN_STEPS)
        drawn = (
            [max(w[step] for step in DRAWN_STEPS) - p * 1000 for w, p in zip(showings, pressed_at)]
            if stamped
            else []
        )
        if drawn:
            print(
                f"{'first press -> popup':<22} on screen with its text after {drawn[0]:.1f} ms "
                f"(goal <= 100 ms: {'met' if drawn[0] <= 100 else 'NOT met'}); mapped after "
                f"{first_mapped_ms:.1f} ms ({how_mapped}), its text read at {first:.1f} ms"
                + (
                    ""
                    if found_before
                    else f" of which {first_lookup_ms:.1f} ms finding it in the accessibility tree"
                )
            )
            print(describe("steady press -> popup on screen", drawn[1:], 80))
            print(describe("  the same, read back through the accessibility tree", steady, None))
        else:
            print(
                f"{'first press -> popup':<22} mapped after {first_mapped_ms:.1f} ms ({how_mapped}), "
                f"its text read at {first:.1f} ms (the page host's stamps are missing: "
                f"goal not judged)"
            )
            print(describe("steady press -> popup, read back", steady, None))
        if steps_known:
            print(f"  first press, step by step: {describe_steps(pressed_at[0], showings[0])}")
            for step, name in STEP_NAMES:
                later = [
                    w[step] - p * 1000 for w, p in zip(showings[1:], pressed_at[1:]) if step in w
                ]
                first_at = showings[0].get(step)
                if later and first_at is not None:
                    print(
                        f"    {name:<52} first at {first_at - pressed_at[0] * 1000:6.1f} ms, "
                        f"later p50 at {statistics.median(later):6.1f} ms"
                    )
        print(describe("piece -> screen", piece_ms, PIECE_GOAL_MS))
        print(describe("Enter -> editor", enter_ms, ENTER_GOAL_MS))
        if direct:
            print(
                f"one read of the screen through the accessibility bus: p50 "
                f"{statistics.median(resolution):.1f} ms (the timings' resolution)"
            )
            result = {
                "connection": "openai",
                "press_to_popup_ms": press_ms,
                "press_to_drawn_ms": drawn,
                "first_press_mapped_ms": first_mapped_ms,
                "first_press_lookup_ms": first_lookup_ms,
                "piece_to_screen_ms": piece_ms,
                "enter_to_editor_ms": enter_ms,
            }
            write_figures(result, "build/bench-e2e-direct.json")
            return 0
        longest = max(long_round["streaming_longest_ms"], long_round["highlighting_longest_ms"])
        shown = long_round["highlight_shown_after_ms"]
        print(
            f"longest main-thread task, {long_round['result_chars']}-character result (source "
            f"{long_round['source_chars']}), in the page host: {longest:.0f} ms (streaming "
            f"{long_round['streaming_longest_ms']:.0f}, highlighting "
            f"{long_round['highlighting_longest_ms']:.0f}; gaps over 20 ms only, the probe's own "
            f"4 ms included; highlight shown "
            f"{'never' if shown is None else f'{shown:.0f} ms'} after the result ended) "
            f"(goal <= {TASK_GOAL_MS} ms: {'met' if longest <= TASK_GOAL_MS else 'NOT met'})"
        )
        print(
            f"one read of the screen through the accessibility bus: p50 "
            f"{statistics.median(resolution):.1f} ms (the timings' resolution)"
        )
        names = sorted({p["name"] for p in processes})
        print(
            f"memory after {PRESSES} rewrites: PSS {pss / 2**20:.0f} MiB (goal <= 120 MiB: "
            f"{'met' if pss <= 120 * 2**20 else 'NOT met'}), RSS {rss / 2**20:.0f} MiB, over "
            f"{len(processes)} processes ({', '.join(names)})"
        )
        print(
            f"  distinct pages the {len(processes)} processes map (their libraries counted whole, "
            f"whoever else maps them): {pages}"
        )
        print(describe_memory(processes))
        print(
            f"memory once the popup has been hidden {HIDDEN_SECONDS} s: PSS "
            f"{hidden_pss / 2**20:.0f} MiB (goal <= 100 MiB: "
            f"{'met' if hidden_pss <= 100 * 2**20 else 'NOT met'})"
        )
        print(f"  distinct pages: {hidden_pages}")
        print(describe_memory(hidden_processes))
        print(
            f"memory with the long result on screen: PSS {long_round['pss_bytes'] / 2**20:.0f} MiB; "
            f"hidden {HIDDEN_SECONDS} s after it: PSS {long_round['hidden_pss_bytes'] / 2**20:.0f} MiB"
        )
        print(describe_memory(long_round["hidden_processes"]))
        result = {
            "press_to_popup_ms": press_ms,
            "press_to_drawn_ms": drawn,
            "long_result": long_round,
            "first_press_mapped_ms": first_mapped_ms,
            "first_press_lookup_ms": first_lookup_ms,
            "piece_to_screen_ms": piece_ms,
            "enter_to_editor_ms": enter_ms,
            "rss_bytes": rss,
            "pss_bytes": pss,
            "hidden_pss_bytes": hidden_pss,
            "processes": processes,
            "hidden_processes": hidden_processes,
        }
        write_figures(result, "build/bench-e2e.json")
    return 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RoadError as failure:
        print(f"bench: FAILED: {failure}", file=sys.stderr)
        sys.exit(1)
