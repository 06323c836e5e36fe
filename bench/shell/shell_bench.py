"""Figures of the desktop shell on a real X server (run through bench/shell/run):
  - start to tray ready: launch until the tray host has embedded our icon;
  - backend resident memory once idle, alone and with the web-view processes it started;
  - shortcut press to popup mapped, with nothing selected (the grab waits its 800 ms for a
    clipboard change that never comes, so this includes that wait) and tray click to popup
    mapped (the window routine alone, nothing to copy).
Goals: start to tray < 300 ms, backend idle RSS < 25 MB, press to popup mapped < 100 ms when
nothing needs copying."""

import ctypes
import os
import statistics
import subprocess
import sys
import time

sys.path.insert(
    0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "tests", "harness")
)
from desktop import APP_ID, ForegroundApp, Instance, tray_icon_centre, wait_until  # noqa: E402
from x11lib import keycode, viewable, xlib, xtst  # noqa: E402

RUNS = int(os.environ.get("BENCH_RUNS", "5"))

SubstructureNotifyMask = 1 << 19
MapNotify = 19


class Watcher:
    """Our own X connection, told about every window mapped on the root (the window manager's
    frame of a client window included)."""

    def __init__(self):
        self.display = xlib.XOpenDisplay(None)
        xlib.XSelectInput(
            self.display, xlib.XDefaultRootWindow(self.display), SubstructureNotifyMask
        )
        xlib.XSync(self.display, 0)
        self.event = (ctypes.c_long * 24)()

    def drain(self):
        while xlib.XPending(self.display):
            xlib.XNextEvent(self.display, self.event)

    def wait_map(self, timeout=5.0):
        deadline = time.perf_counter() + timeout
        while time.perf_counter() < deadline:
            while xlib.XPending(self.display):
                xlib.XNextEvent(self.display, self.event)
                if ctypes.cast(self.event, ctypes.POINTER(ctypes.c_int))[0] == MapNotify:
                    return time.perf_counter()
            time.sleep(0.0005)
        raise AssertionError("no window was mapped")

    def key_chord(self, names):
        codes = [keycode(self.display, n) for n in names]
        for code in codes:
            xtst.XTestFakeKeyEvent(self.display, code, 1, 0)
        for code in reversed(codes):
            xtst.XTestFakeKeyEvent(self.display, code, 0, 0)
        xlib.XSync(self.display, 0)

    def click(self, x, y, button):
        xtst.XTestFakeMotionEvent(self.display, -1, x, y, 0)
        xtst.XTestFakeButtonEvent(self.display, button, 1, 0)
        xtst.XTestFakeButtonEvent(self.display, button, 0, 0)
        xlib.XSync(self.display, 0)


class XClassHint(ctypes.Structure):
    _fields_ = [("res_name", ctypes.c_void_p), ("res_class", ctypes.c_void_p)]  # Xlib's to free


# A window can vanish between listing and asking; such an error is ignored, not fatal.
_ignore_x_errors = ctypes.CFUNCTYPE(ctypes.c_int, ctypes.c_void_p, ctypes.c_void_p)(lambda d, e: 0)


class TrayProbe:
    """Looks for our icon, viewable inside the tray host, over its own X connection: a probe
    that spawns xdotool and xwininfo costs tens of milliseconds a look and competes with the
    program it is timing for the CPU. The host is found afresh each look, because trayer
    replaces its first window shortly after it starts."""

    def __init__(self):
        self.display = xlib.XOpenDisplay(None)
        xlib.XSetErrorHandler(_ignore_x_errors)
        self.root = xlib.XDefaultRootWindow(self.display)

    def _children(self, window):
        root, parent = ctypes.c_ulong(), ctypes.c_ulong()
        children = ctypes.POINTER(ctypes.c_ulong)()
        count = ctypes.c_uint()
        if not xlib.XQueryTree(
            self.display,
            window,
            ctypes.byref(root),
            ctypes.byref(parent),
            ctypes.byref(children),
            ctypes.byref(count),
        ):
            return []
        found = [children[i] for i in range(count.value)]
        if children:
            xlib.XFree(children)
        return found

    def _class(self, window):
        hint = XClassHint()
        if not xlib.XGetClassHint(self.display, window, ctypes.byref(hint)):
            return b""
        found = ctypes.string_at(hint.res_class) if hint.res_class else b""
        for text in (hint.res_name, hint.res_class):
            if text:
                xlib.XFree(text)
        return found

    def icon_shown(self):
        # Down from the root to trayer's windows (under a window-manager frame at most), then
        # down from those to our icon (inside the socket trayer made for it).
        level, hosts = [self.root], []
        for _ in range(3):
            level = [child for window in level for child in self._children(window)]
            hosts += [w for w in level if b"trayer" in self._class(w).lower()]
        level = hosts
        for _ in range(3):
            level = [child for window in level for child in self._children(window)]
            if any(self._class(w) == APP_ID.encode() and viewable(self.display, w) for w in level):
                return True
        return False


def rss_kib(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


def descendants(pid):
    out = subprocess.run(
        ["ps", "-o", "pid=", "--ppid", str(pid)], capture_output=True, text=True
    ).stdout.split()
    found = [int(p) for p in out]
    for child in list(found):
        found += descendants(child)
    return found


def summary(name, values, unit, goal=None):
    line = (
        f"{name}: median {statistics.median(values):.1f} {unit}, min {min(values):.1f}, "
        f"max {max(values):.1f} ({len(values)} runs)"
    )
    if goal is not None:
        line += f"; goal < {goal} {unit}"
    print(line, flush=True)


def main():
    starts, backend, total, press, click = [], [], [], [], []
    for _ in range(RUNS):
        app = Instance({"inviteCode": "bench"})
        probe = TrayProbe()
        began = time.perf_counter()
        app.start()
        wait_until(probe.icon_shown, 30, "the tray icon", period=0.002)
        starts.append((time.perf_counter() - began) * 1000)
        app.wait_ready()
        time.sleep(2.0)  # idle: pages loaded, nothing happening
        backend.append(rss_kib(app.process.pid) / 1024)
        total.append(
            sum(rss_kib(p) for p in [app.process.pid] + descendants(app.process.pid)) / 1024
        )

        watcher = Watcher()
        with ForegroundApp():
            watcher.drain()
            pressed = time.perf_counter()
            watcher.key_chord(["Shift_L", "Control_L", "space"])
            press.append((watcher.wait_map() - pressed) * 1000)
            subprocess.run(["wmctrl", "-a", ForegroundApp.TITLE], check=True)  # popup hides
            time.sleep(0.5)
            x, y = tray_icon_centre()
            watcher.drain()
            clicked = time.perf_counter()
            watcher.click(x, y, 1)
            click.append((watcher.wait_map() - clicked) * 1000)
        app.stop()

    summary("start to tray ready", starts, "ms", 300)
    summary("backend RSS idle (backend process only)", backend, "MiB", 25)
    summary("RSS idle with both web views (backend + WebKit processes)", total, "MiB")
    summary(
        "shortcut press to popup mapped, nothing selected (includes the 800 ms copy wait)",
        press,
        "ms",
    )
    summary("tray click to popup mapped (nothing to copy)", click, "ms", 100)


if __name__ == "__main__":
    main()
