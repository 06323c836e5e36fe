"""Helpers for the real-display tests: a private corvane instance (own HOME, XDG folders and
runtime folder), window listings from the window manager, the tray host's icons, and a second X
client that holds a key grab."""

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time

from x11lib import keycode, xlib

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
IDENTIFIER = "com.corvane.desktop"


def corvane_binary():
    found = os.environ.get("CORVANE_BIN") or os.path.join(ROOT, "build", "linux", "corvane")
    if not os.path.exists(found):
        raise FileNotFoundError(f"no corvane executable at {found} (set CORVANE_BIN)")
    return found


def wait_for(predicate, timeout, what, period=0.05):
    """Polls predicate until it returns something truthy; fails with what after timeout s."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f"timed out after {timeout} s waiting for {what}")
        time.sleep(period)


def managed_windows():
    """(id, x, y, width, height, title) of every window the window manager shows."""
    out = subprocess.run(["wmctrl", "-lG"], capture_output=True, text=True).stdout
    windows = []
    for line in out.splitlines():
        parts = line.split(None, 7)
        if len(parts) < 7:
            continue
        title = parts[7] if len(parts) == 8 else ""
        windows.append((parts[0], int(parts[2]), int(parts[3]), int(parts[4]), int(parts[5]), title))
    return windows


def window_titled(title):
    for window in managed_windows():
        if window[5] == title:
            return window
    return None


def active_window():
    """The window manager's active window, as the hex id wmctrl lists windows by."""
    out = subprocess.run(["xdotool", "getactivewindow"], capture_output=True, text=True).stdout
    return f"0x{int(out):08x}" if out.strip().isdigit() else None


def window_geometry(window):
    out = subprocess.run(["xdotool", "getwindowgeometry", "--shell", window], capture_output=True,
                         text=True).stdout
    geometry = dict(line.split("=", 1) for line in out.split())
    return (int(geometry["X"]), int(geometry["Y"]), int(geometry["WIDTH"]), int(geometry["HEIGHT"]))


def tray_host():
    """The trayer panel's window id (trayer also keeps a 1 x 1 helper window), or None."""
    found = subprocess.run(["xdotool", "search", "--class", "trayer"], capture_output=True,
                           text=True).stdout.split()
    best, best_area = None, 1
    for window in found:
        _, _, width, height = window_geometry(window)
        if width * height > best_area:
            best, best_area = window, width * height
    return best


def tray_icon_count():
    """How many of our icons the tray host has embedded (found by their window class)."""
    host = tray_host()
    if host is None:
        return 0
    out = subprocess.run(["xwininfo", "-tree", "-id", host], capture_output=True, text=True).stdout
    return out.count(f'("{IDENTIFIER}" "{IDENTIFIER}")')


def parent_of(pid):
    """The parent process of `pid` and its command, or (None, None) when it cannot be read."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            stat = f.read()
        return int(stat[stat.rindex(")") + 2:].split()[1]), stat[stat.index("(") + 1:stat.rindex(")")]
    except (OSError, ValueError, IndexError):
        return None, None


def children_of(parent):
    """(pid, command) of each child process of `parent`."""
    for entry in os.listdir("/proc"):
        if entry.isdigit():
            ppid, command = parent_of(int(entry))
            if ppid == parent:
                yield int(entry), command


def child_named(parent, name):
    """The pid of a child process of `parent` whose command is `name`, or None."""
    return next((pid for pid, command in children_of(parent) if command == name[:15]), None)


def _socket_inodes(pid):
    found = set()
    try:
        for fd in os.listdir(f"/proc/{pid}/fd"):
            try:
                target = os.readlink(f"/proc/{pid}/fd/{fd}")
            except OSError:
                continue
            if target.startswith("socket:"):
                found.add(target)
    except OSError:
        pass
    return found


def sockets_shared_with_children(pid):
    """The sockets `pid` holds that one of its child processes holds too."""
    mine = _socket_inodes(pid)
    shared = set()
    for child, _ in children_of(pid):
        shared |= mine & _socket_inodes(child)
    return shared


def tray_icon_centre():
    """Screen position of the middle of the trayer's (only) icon."""
    x, y, width, height = window_geometry(tray_host())
    return x + width // 2, y + height // 2


def paint_root(pixel):
    """Paints the root window one colour (0xRRGGBB on Xvfb's TrueColor screen), so whatever a
    window leaves uncovered shows as that colour in a screenshot."""
    display = xlib.XOpenDisplay(None)
    try:
        root = xlib.XDefaultRootWindow(display)
        xlib.XSetWindowBackground(display, root, pixel)
        xlib.XClearWindow(display, root)
        xlib.XSync(display, 0)
    finally:
        xlib.XCloseDisplay(display)


def screen_pixels(x, y, width, height):
    """The screen's pixels in that rectangle, as rows of (r, g, b)."""
    ppm = subprocess.run(["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}",
                          "-depth", "8", "ppm:-"], capture_output=True, check=True).stdout
    # P6, width, height, maxval, then the raw bytes after exactly one whitespace byte.
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    assert header and (int(header[1]), int(header[2])) == (width, height), ppm[:20]
    data = ppm[header.end():]
    return [[tuple(data[(row * width + col) * 3:(row * width + col) * 3 + 3]) for col in range(width)]
            for row in range(height)]


class Instance:
    """One corvane process with folders of its own."""

    def __init__(self, settings=None, folder=None):
        self.folder = folder or tempfile.mkdtemp(prefix="corvane-display-")
        self.env = dict(os.environ)
        home = os.path.join(self.folder, "home")
        runtime = os.path.join(self.folder, "runtime")
        os.makedirs(home, exist_ok=True)
        os.makedirs(runtime, mode=0o700, exist_ok=True)
        os.chmod(runtime, 0o700)
        self.env.update({
            "HOME": home,
            "XDG_CONFIG_HOME": os.path.join(home, ".config"),
            "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
            "XDG_RUNTIME_DIR": runtime,
            "CORVANE_BRIDGE_TRACE": os.path.join(self.folder, "bridge.trace"),
            # Nothing in these tests talks to the rewrite service; keep it off the network.
            "CORVANE_SERVER_URL": "http://127.0.0.1:9",
        })
        if settings is not None:
            data = os.path.join(self.env["XDG_CONFIG_HOME"], IDENTIFIER)
            os.makedirs(data, exist_ok=True)
            with open(os.path.join(data, "settings.json"), "w", encoding="utf-8") as f:
                json.dump(settings, f, ensure_ascii=False)
        self.process = None
        self.stderr_path = os.path.join(self.folder, "stderr.log")

    def start(self):
        self.stderr_file = open(self.stderr_path, "wb")
        self.process = subprocess.Popen([corvane_binary()], env=self.env, stdout=subprocess.DEVNULL,
                                        stderr=self.stderr_file)
        return self

    def launch_again(self, timeout=15):
        """A second launch with the same user folders; returns its exit status."""
        return subprocess.run([corvane_binary()], env=self.env, stdout=subprocess.DEVNULL,
                              stderr=subprocess.PIPE, timeout=timeout)

    def stderr(self):
        with open(self.stderr_path, encoding="utf-8", errors="replace") as f:
            return f.read()

    def trace(self):
        try:
            with open(self.env["CORVANE_BRIDGE_TRACE"], encoding="utf-8") as f:
                return f.read().splitlines()
        except FileNotFoundError:
            return []

    def running(self):
        return self.process is not None and self.process.poll() is None

    def wait_ready(self, timeout=30):
        """Both pages loaded and the tray icon embedded: the setup hook has run."""
        wait_for(lambda: "popup page loaded" in self.trace() and
                 "settings page loaded" in self.trace(), timeout, "both pages to load")
        wait_for(lambda: tray_icon_count() >= 1, timeout, "the tray icon")

    def stop(self):
        if self.running():
            self.process.send_signal(signal.SIGTERM)
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()
        if getattr(self, "stderr_file", None):
            self.stderr_file.close()
        # The tray host drops a vanished icon by itself; wait so the next test counts afresh.
        try:
            wait_for(lambda: tray_icon_count() == 0, 5, "the tray icon to go")
        except AssertionError:
            pass
        shutil.rmtree(self.folder, ignore_errors=True)


class KeyGrabber:
    """Another X client holding a passive grab on root for a key with modifiers, the way a
    desktop's own shortcut daemon would."""

    ShiftMask, ControlMask = 1, 4

    def __init__(self, keysym_name="space", modifiers=ShiftMask | ControlMask):
        self.display = xlib.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the display")
        root = xlib.XDefaultRootWindow(self.display)
        GrabModeAsync = 1
        xlib.XGrabKey(self.display, keycode(self.display, keysym_name), modifiers, root, 0,
                      GrabModeAsync, GrabModeAsync)
        xlib.XSync(self.display, 0)

    def release(self):
        if self.display:
            xlib.XCloseDisplay(self.display)
            self.display = None


class ForegroundApp:
    """Another application's window in front (xmessage), as there is when a user presses the
    shortcut; with none, the window manager may still name a window of an earlier run as the
    active one."""

    TITLE = "corvane-test-front"

    def __enter__(self):
        self.process = subprocess.Popen(["xmessage", "-title", self.TITLE, "-geometry", "+100+100",
                                         "front"], stdout=subprocess.DEVNULL,
                                        stderr=subprocess.DEVNULL)
        wait_for(lambda: window_titled(self.TITLE), 10, "the foreground application")
        subprocess.run(["wmctrl", "-a", self.TITLE], check=True)
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=5)
