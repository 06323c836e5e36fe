"""The one harness that drives the desktop, for the display tests, the end-to-end flows and the
benchmarks: a throw-away home, rewrite-stub on loopback, corvane, a real editor, and the means to
act and look as a user does on an X display (xdotool, xclip, wmctrl, screenshots, and the
accessibility tree, which is what a screen reader reads off the web views).

Runs inside `scripts/with-display` (DISPLAY and a session D-Bus are set). Needs Debian's
/usr/bin/python3 for the AT-SPI bindings (python3-gi, gir1.2-atspi-2.0).
"""
from __future__ import annotations

import json
import os
import re
import shutil
import signal
import subprocess
import tempfile
import time
import urllib.request
from pathlib import Path

from x11lib import keycode, selection_owned, xlib  # noqa: F401 (selection_owned is re-exported)

ROOT = Path(__file__).resolve().parents[2]
FIXTURES = ROOT / "tests" / "e2e" / "fixtures"
SHORTCUT = "shift+ctrl+space"
POPUP_TITLE = "누리결"
SETTINGS_TITLE = "누리결 설정"
APP_ID = "com.corvane.desktop"


class RoadError(AssertionError):
    """Something a user would have noticed went wrong."""


def build_dir() -> Path:
    return Path(os.environ.get("CORVANE_BUILD_DIR", ROOT / "build" / "linux"))


def _built(*candidates: str) -> Path:
    for relative in candidates:
        path = build_dir() / relative
        if path.is_file() and os.access(path, os.X_OK):
            return path
    raise RoadError(f"not built in {build_dir()}: {candidates[0]}")


def corvane_binary() -> Path:
    """The program under test: CORVANE_BIN when set, else the build's, or with
    CORVANE_FROM_PATH=1 the installed one that a user's shell finds on PATH (never one in the
    build folder)."""
    if os.environ.get("CORVANE_BIN"):
        path = Path(os.environ["CORVANE_BIN"])
        if not path.exists():
            raise RoadError(f"no corvane executable at {path} (CORVANE_BIN)")
        return path
    if os.environ.get("CORVANE_FROM_PATH") == "1":
        found = shutil.which("corvane")
        if found is None:
            raise RoadError("corvane is not on PATH")
        path = Path(found).resolve()
        if build_dir().resolve() in path.parents:
            raise RoadError(f"the corvane on PATH is the build's own: {path}")
        return path
    return _built("corvane", "src/corvane", "src/platform/linux/shell/corvane")


def stub_binary() -> Path:
    return _built("tools/rewrite-stub/rewrite-stub")


def casual_sentences() -> list[dict]:
    return json.loads((FIXTURES / "casual-ko.json").read_text(encoding="utf-8"))


def read_or(path: Path, missing: str, errors: str = "strict") -> str:
    """A file's text, or `missing` while the program has not written it (yet)."""
    try:
        return path.read_text(encoding="utf-8", errors=errors)
    except OSError:
        return missing


def wait_until(predicate, timeout: float, what: str, period: float = 0.05):
    """Polls until `predicate` returns something truthy; returns it or fails naming `what`.
    The machines this runs on are shared and loaded, so bounds are generous and polls short."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() >= deadline:
            raise RoadError(f"timed out after {timeout:.1f} s waiting for {what}")
        time.sleep(period)


def run(
    *args: str, check: bool = True, timeout: float = 20, **kwargs
) -> subprocess.CompletedProcess:
    result = subprocess.run(args, capture_output=True, timeout=timeout, **kwargs)
    if check and result.returncode != 0:
        raise RoadError(
            f"{' '.join(args)} failed ({result.returncode}): "
            f"{result.stderr.decode(errors='replace').strip()}"
        )
    return result


# ---------------------------------------------------------------------------------------------
# X: windows, keys, pointer, clipboard, screenshots


def xdotool(*args: str, check: bool = True) -> str:
    return run("xdotool", *args, check=check).stdout.decode().strip()


def key(*keys: str) -> None:
    # A short delay between keys keeps chords apart on a loaded machine.
    xdotool("key", "--clearmodifiers", "--delay", "30", *keys)


def press_chord(chord: str, hold: float = 0.08) -> None:
    """A chord as a person presses it: all keys down, held briefly, then up."""
    xdotool("keydown", chord)
    time.sleep(hold)
    xdotool("keyup", chord)


def type_text(text: str) -> None:
    # One character per call: xdotool maps each character missing from the keymap onto a spare
    # key code, and back-to-back remaps are read by the client after the next one has replaced
    # them (characters get lost). A short pause lets each one land.
    for character in text:
        xdotool("type", "--delay", "0", character)
        time.sleep(0.03)


def window_with_role(title: str, role: str) -> str | None:
    """The top-level window titled `title` whose WM_WINDOW_ROLE is `role`, mapped or not. (The
    tray icon's own window carries the program's name too, so the title alone is ambiguous.)"""
    out = xdotool("search", "--name", f"^{re.escape(title)}$", check=False)
    for window in out.splitlines():
        props = run("xprop", "-id", window, "WM_WINDOW_ROLE", check=False).stdout.decode()
        if f'"{role}"' in props:
            return window
    return None


def window_viewable(window: str | None) -> bool:
    if window is None:
        return False
    out = run("xwininfo", "-id", window, check=False).stdout.decode()
    return "Map State: IsViewable" in out


def window_geometry(window: str) -> tuple[int, int, int, int]:
    out = run("xwininfo", "-id", window).stdout.decode()

    def field(name):
        return int(re.search(rf"{name}:\s+(-?\d+)", out).group(1))

    return (
        field("Absolute upper-left X"),
        field("Absolute upper-left Y"),
        field("Width"),
        field("Height"),
    )


def active_window() -> str:
    """The window with the focus, as xdotool names windows (decimal); "" when there is none."""
    return xdotool("getactivewindow", check=False)


def move_pointer(x: int, y: int) -> None:
    # Not --sync: that waits for a motion event, which never comes when the pointer is already
    # there, and xdotool then gives up only after 15 s.
    xdotool("mousemove", str(x), str(y))
    wait_until(lambda: pointer() == (x, y), 5, f"the pointer at {x},{y}", period=0.01)


def click_at(x: int, y: int, button: int = 1) -> None:
    move_pointer(x, y)
    xdotool("click", str(button))


def pointer() -> tuple[int, int]:
    out = xdotool("getmouselocation", "--shell")
    values = dict(line.split("=", 1) for line in out.splitlines())
    return int(values["X"]), int(values["Y"])


def screenshot(path: Path) -> Path:
    path.parent.mkdir(parents=True, exist_ok=True)
    run("import", "-window", "root", str(path), timeout=30)
    return path


class ClipboardOwner:
    """Another application's clipboard content: xclip keeps serving it until someone else takes
    the clipboard."""

    def __init__(self, data: bytes, target: str = "UTF8_STRING"):
        self.data = data
        self.target = target
        process = subprocess.Popen(
            ["xclip", "-selection", "clipboard", "-t", target, "-i"],
            stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        process.communicate(data, timeout=10)
        wait_until(lambda: clipboard_read(target) == data, 5, f"the clipboard to hold {target}")


def clipboard_read(target: str = "UTF8_STRING") -> bytes | None:
    result = subprocess.run(
        ["xclip", "-selection", "clipboard", "-o", "-t", target], capture_output=True, timeout=10
    )
    return result.stdout if result.returncode == 0 else None


def clipboard_text() -> str | None:
    data = clipboard_read()
    return None if data is None else data.decode("utf-8", errors="replace")


def clipboard_targets() -> list[str]:
    data = clipboard_read("TARGETS")
    return [] if data is None else data.decode().split()


# ---------------------------------------------------------------------------------------------
# The accessibility tree: what is on screen inside the web views, as a screen reader reads it


class Screen:
    """Reads windows' contents over AT-SPI. The bus is started with accessibility switched on,
    which is what makes GTK and the web process publish their trees."""

    _started = False

    @classmethod
    def start_bus(cls) -> None:
        if cls._started:
            return
        launcher = "/usr/libexec/at-spi-bus-launcher"
        if not Path(launcher).exists():
            raise RoadError("at-spi2-core is not installed")
        subprocess.Popen(
            [launcher, "--launch-immediately", "--a11y=1"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            start_new_session=True,
        )
        wait_until(
            lambda: "AT_SPI_BUS"
            in run("xprop", "-root", "AT_SPI_BUS", check=False).stdout.decode(),
            10,
            "the accessibility bus",
        )
        cls._started = True

    def __init__(self):
        import gi

        gi.require_version("Atspi", "2.0")
        from gi.repository import Atspi

        self.atspi = Atspi

    def _apps(self, name: str):
        desktop = self.atspi.get_desktop(0)
        for index in range(desktop.get_child_count()):
            app = desktop.get_child_at_index(index)
            try:
                if app is not None and app.get_name() == name:
                    yield app
            except Exception:  # an application that just went away
                continue

    def frame(self, app_name: str, title: str):
        for app in self._apps(app_name):
            for index in range(app.get_child_count()):
                frame = app.get_child_at_index(index)
                try:
                    if frame is not None and frame.get_name() == title:
                        return frame
                except Exception:
                    continue
        return None

    def nodes(self, root, limit: int = 4000):
        """Every node under root, depth first. (GTK's own containers around a web view do not
        say they are showing, so nothing is pruned on that state; hidden page elements are not
        in the tree at all.)"""
        out = []
        stack = [root]
        while stack and len(out) < limit:
            node = stack.pop()
            if node is None:
                continue
            try:
                out.append(node)
                count = node.get_child_count()
                stack.extend(node.get_child_at_index(i) for i in reversed(range(count)))
            except Exception:
                continue
        return out

    def text_of(self, node) -> str:
        try:
            count = self.atspi.Text.get_character_count(node)
            return self.atspi.Text.get_text(node, 0, count) if count > 0 else ""
        except Exception:
            return ""

    def page_text(self, title: str, app_name: str = "corvane") -> str:
        """All text shown in the window titled `title`, leaf texts joined by newlines."""
        frame = self.frame(app_name, title)
        if frame is None:
            return ""
        parts = []
        for node in self.nodes(frame):
            try:
                if node.get_child_count() == 0:
                    text = self.text_of(node) or node.get_name() or ""
                    text = text.replace("\ufffc", "")  # stands for an embedded child
                    if text.strip():
                        parts.append(text)
            except Exception:
                continue
        return "\n".join(parts)

    def find(self, title: str, role: str, name: str, app_name: str = "corvane"):
        frame = self.frame(app_name, title)
        if frame is None:
            return None
        for node in self.nodes(frame):
            try:
                if node.get_role_name() == role and (node.get_name() or "").strip() == name:
                    return node
            except Exception:
                continue
        return None

    def centre(self, node) -> tuple[int, int]:
        box = node.get_extents(self.atspi.CoordType.SCREEN)
        return box.x + box.width // 2, box.y + box.height // 2

    def click(self, node) -> None:
        click_at(*self.centre(node))


# ---------------------------------------------------------------------------------------------
# The pieces of the road


class Home:
    """A throw-away user: home, XDG folders and a private runtime folder (the single-instance
    socket lives there)."""

    def __init__(self, base: Path | None = None):
        self.root = Path(tempfile.mkdtemp(prefix="corvane-home-", dir=base))
        self.config = self.root / ".config"
        self.state = self.root / ".local" / "state"
        self.runtime = self.root / "run"
        for folder in (
            self.config,
            self.state,
            self.root / ".cache",
            self.root / ".local" / "share",
        ):
            folder.mkdir(parents=True, exist_ok=True)
        self.runtime.mkdir(mode=0o700)

    @property
    def settings_path(self) -> Path:
        return self.config / APP_ID / "settings.json"

    @property
    def log_path(self) -> Path:
        return self.state / APP_ID / "logs" / "diagnostics.log"

    def write_settings(self, settings: dict) -> None:
        self.settings_path.parent.mkdir(parents=True, exist_ok=True)
        self.settings_path.write_text(json.dumps(settings, ensure_ascii=False), encoding="utf-8")

    def read_settings(self) -> dict:
        try:
            return json.loads(read_or(self.settings_path, "{}"))
        except ValueError:
            return {}

    def log_lines(self) -> list[str]:
        return read_or(self.log_path, "").splitlines()

    def environment(self) -> dict:
        env = dict(os.environ)
        env.update(
            HOME=str(self.root),
            XDG_CONFIG_HOME=str(self.config),
            XDG_STATE_HOME=str(self.state),
            XDG_RUNTIME_DIR=str(self.runtime),
            XDG_CACHE_HOME=str(self.root / ".cache"),
            XDG_DATA_HOME=str(self.root / ".local" / "share"),
        )
        env.pop("NO_AT_BRIDGE", None)
        return env

    def remove(self) -> None:
        shutil.rmtree(self.root, ignore_errors=True)


def start_stub(*args: str) -> tuple[subprocess.Popen, int]:
    """tools/rewrite-stub on a free loopback port with these options; returns it, its output
    still open, and the port it listens on."""
    process = subprocess.Popen(
        [str(stub_binary()), "--port", "0", *args],
        stdout=subprocess.PIPE,
        stderr=subprocess.DEVNULL,
    )
    line = process.stdout.readline().decode().strip()
    match = re.fullmatch(r"listening 127\.0\.0\.1:(\d+)", line)
    if not match:
        stop_process(process)
        process.stdout.close()
        raise RoadError(f"rewrite-stub did not start: {line!r}")
    return process, int(match.group(1))


class Stub:
    """tools/rewrite-stub on 127.0.0.1, port chosen by the system."""

    def __init__(
        self, code: str = "demo-code", delay_ms: int | None = None, piece_bytes: int | None = None
    ):
        args = ["--code", code]
        if delay_ms is not None:
            args += ["--delay-ms", str(delay_ms)]
        if piece_bytes is not None:
            args += ["--piece-bytes", str(piece_bytes)]
        self.code = code
        self.process, self.port = start_stub(*args)
        self.url = f"http://127.0.0.1:{self.port}"

    def answer(self, text: str, preset: str, regenerate: bool = False) -> str:
        """What the service answers for this text, asked directly: the text a rewrite must end
        with on the user's screen."""
        body = json.dumps(
            {"text": text, "preset": preset, "note": None, "regenerate": regenerate}
        ).encode()
        request = urllib.request.Request(
            self.url + "/api/rewrite",
            data=body,
            method="POST",
            headers={"Authorization": f"Bearer {self.code}", "Content-Type": "application/json"},
        )
        with urllib.request.urlopen(request, timeout=30) as response:
            return response.read().decode("utf-8")

    def stop(self) -> None:
        stop_process(self.process)
        self.process.stdout.close()


class App:
    """corvane as the user starts it, with the bridge trace on (names only, never values)."""

    def __init__(self, home: Home, server_url: str | None, extra_env: dict | None = None):
        self.home = home
        self.trace_path = home.root / "bridge-trace.log"
        self.stderr_path = home.root / "corvane.stderr"
        env = home.environment()
        if server_url:
            env["CORVANE_SERVER_URL"] = server_url
        env["CORVANE_BRIDGE_TRACE"] = str(self.trace_path)
        env.update(extra_env or {})
        self.env = env
        self._stderr = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(
            [str(corvane_binary())],
            env=env,
            stdout=subprocess.DEVNULL,
            stderr=self._stderr,
            start_new_session=True,
        )

    def launch_again(self, timeout: float = 20) -> int:
        """A second start by the same user; returns its exit status."""
        return subprocess.run(
            [str(corvane_binary())], env=self.env, capture_output=True, timeout=timeout
        ).returncode

    def trace(self) -> list[str]:
        return read_or(self.trace_path, "").splitlines()

    def stderr(self) -> str:
        return read_or(self.stderr_path, "", errors="replace")

    def wait_trace(self, pattern: str, after: int = 0, timeout: float = 20) -> int:
        """Index of the first trace line at or after `after` matching `pattern`."""
        regex = re.compile(pattern)

        def found():
            for index, line in enumerate(self.trace()[after:], start=after):
                if regex.search(line):
                    return index + 1  # 1-based so that a match on line 0 is truthy
            return None

        return wait_until(found, timeout, f"bridge trace line /{pattern}/") - 1

    def running(self) -> bool:
        return self.process.poll() is None

    def wait_exit(self, timeout: float = 15) -> int:
        return self.process.wait(timeout)

    def stop(self) -> None:
        if self.process.poll() is None:
            os.killpg(self.process.pid, signal.SIGTERM)
            try:
                self.process.wait(5)
            except subprocess.TimeoutExpired:
                os.killpg(self.process.pid, signal.SIGKILL)
                self.process.wait(5)
        else:
            # The web-view helpers share the process group; none may outlive the test.
            try:
                os.killpg(self.process.pid, signal.SIGKILL)
            except ProcessLookupError:
                pass
        self._stderr.close()


def start_editor(home: Home, argv: list[str]) -> subprocess.Popen:
    """A desktop editor started in the user's environment, its output discarded, in a session of
    its own so that closing it reaches whatever it starts."""
    return subprocess.Popen(
        argv,
        env=home.environment(),
        stdout=subprocess.DEVNULL,
        stderr=subprocess.DEVNULL,
        start_new_session=True,
    )


class Editor:
    """mousepad with one file, on its own (no D-Bus hand-over to another instance)."""

    def __init__(self, home: Home, text: str, name: str = "메모.txt"):
        self.path = home.root / name
        self.path.write_text(text, encoding="utf-8")
        self.process = start_editor(home, ["mousepad", "--disable-server", str(self.path)])
        self.window = window_of(self.process, 30, "the editor window")

    def focus(self) -> None:
        focus_window(self.window, "the editor to have the focus")

    def select_all(self) -> None:
        self.focus()
        key("ctrl+a")

    def point_at_text(self) -> None:
        """The pointer over the editor, where the popup is expected to appear."""
        x, y, width, height = window_geometry(self.window)
        move_pointer(x + width // 3, y + height // 3)

    def modified(self) -> bool:
        """Whether the editor marks its document as changed ("*" before the title)."""
        name = xdotool("getwindowname", self.window, check=False)
        return bool(name) and name.startswith("*")

    def wait_modified(self, timeout: float = 10) -> None:
        """Waits for the change a user would see in the title bar. Saving earlier would press
        Ctrl+S into the middle of the program's own Ctrl+V, and an unchanged document is not
        written at all."""
        wait_until(self.modified, timeout, "the editor to show its document as changed")

    def saved_text(self) -> str:
        """What the editor holds, as the user would keep it: saved with Ctrl+S and read back."""
        self.focus()
        return saved_with_ctrl_s(self.path, "the editor to save")

    def stop(self) -> None:
        end_process_group(self.process)


def saved_with_ctrl_s(path: Path, what: str) -> str:
    """The file as the focused editor writes it on Ctrl+S."""
    before = path.stat().st_mtime_ns
    key("ctrl+s")
    wait_until(lambda: path.stat().st_mtime_ns != before, 10, what)
    return path.read_text(encoding="utf-8")


def window_of(process: subprocess.Popen, timeout: float, what: str) -> str:
    """The last visible window the program has mapped, once it has one."""
    return wait_until(
        lambda: (
            xdotool("search", "--onlyvisible", "--pid", str(process.pid), check=False).splitlines()
            or [None]
        )[-1],
        timeout,
        what,
    )


def focus_window(window: str, what: str) -> None:
    """The window in front with the keyboard focus."""

    # Asked again every second: on a loaded machine the window manager can drop a request
    # that arrives while it is still busy with the previous window's unmap.
    def focused() -> bool:
        if active_window() == window:
            return True
        if time.monotonic() >= focused.next_request:
            xdotool("windowactivate", window, check=False)
            focused.next_request = time.monotonic() + 1
        return False

    focused.next_request = 0.0
    wait_until(focused, 10, what)


def stop_process(process: subprocess.Popen) -> None:
    """Ends a program (not its group): asked first, killed when it lingers past five seconds."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait(5)


def set_environment(values: dict[str, str | None]) -> None:
    """This process's environment given these values, None removing the name."""
    for name, value in values.items():
        if value is None:
            os.environ.pop(name, None)
        else:
            os.environ[name] = value


def end_process_group(process: subprocess.Popen) -> None:
    """Ends a program started in a group of its own: asked first, killed when it lingers."""
    if process.poll() is None:
        os.killpg(process.pid, signal.SIGTERM)
        try:
            process.wait(5)
        except subprocess.TimeoutExpired:
            os.killpg(process.pid, signal.SIGKILL)


class Tray:
    """The notification area: trayer hosting our XEmbed icon at the bottom right."""

    def icon_centre(self) -> tuple[int, int]:
        def icon():
            for window in xdotool("search", "--class", "trayer", check=False).splitlines():
                try:
                    x, y, width, height = window_geometry(window)
                except Exception:
                    continue
                # trayer's own panel at the bottom edge, grown by at least one icon
                if width >= 16 and height >= 16 and y > 0:
                    return x, y, width, height
            return None

        x, y, width, height = wait_until(icon, 10, "the tray area")
        # With one icon and the width taken from the request, the icon fills trayer's window.
        return x + width // 2, y + height // 2

    def choose(self, screen: Screen, label: str) -> None:
        """Opens the menu with a right click and clicks the entry labelled `label`."""
        click_at(*self.icon_centre(), button=3)
        item = wait_until(lambda: self._menu_item(screen, label), 10, f"tray menu entry {label}")
        screen.click(item)

    @staticmethod
    def _menu_item(screen: Screen, label: str):
        for app in screen._apps("corvane"):
            for node in screen.nodes(app):
                try:
                    role = node.get_role_name()
                    if "menu item" in role and (node.get_name() or "") == label:
                        states = node.get_state_set()
                        if states.contains(screen.atspi.StateType.SHOWING):
                            return node
                except Exception:
                    continue
        return None


# ---------------------------------------------------------------------------------------------
# The window manager's view, the tray host, processes, pixels: what the display tests look at


def managed_windows():
    """(id, x, y, width, height, title) of every window the window manager shows."""
    out = subprocess.run(["wmctrl", "-lG"], capture_output=True, text=True).stdout
    windows = []
    for line in out.splitlines():
        parts = line.split(None, 7)
        if len(parts) < 7:
            continue
        title = parts[7] if len(parts) == 8 else ""
        windows.append(
            (parts[0], int(parts[2]), int(parts[3]), int(parts[4]), int(parts[5]), title)
        )
    return windows


def window_titled(title):
    for window in managed_windows():
        if window[5] == title:
            return window
    return None


def tray_host():
    """The trayer panel's window id (trayer also keeps a 1 x 1 helper window), or None."""
    found = subprocess.run(
        ["xdotool", "search", "--class", "trayer"], capture_output=True, text=True
    ).stdout.split()
    best, best_area = None, 1
    for window in found:
        try:
            _, _, width, height = window_geometry(window)
        except RoadError:  # a window that went away since the search
            continue
        if width * height > best_area:
            best, best_area = window, width * height
    return best


def tray_icon_count():
    """How many of our icons the tray host has embedded (found by their window class)."""
    host = tray_host()
    if host is None:
        return 0
    out = subprocess.run(["xwininfo", "-tree", "-id", host], capture_output=True, text=True).stdout
    return out.count(f'("{APP_ID}" "{APP_ID}")')


def parent_of(pid):
    """The parent process of `pid` and its command, or (None, None) when it cannot be read."""
    try:
        with open(f"/proc/{pid}/stat", encoding="utf-8", errors="replace") as f:
            stat = f.read()
        return (
            int(stat[stat.rindex(")") + 2 :].split()[1]),
            stat[stat.index("(") + 1 : stat.rindex(")")],
        )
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
    ppm = subprocess.run(
        ["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "-depth", "8", "ppm:-"],
        capture_output=True,
        check=True,
    ).stdout
    # P6, width, height, maxval, then the raw bytes after exactly one whitespace byte.
    header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+255\s", ppm)
    assert header and (int(header[1]), int(header[2])) == (width, height), ppm[:20]
    data = ppm[header.end() :]
    return [
        [tuple(data[(row * width + col) * 3 : (row * width + col) * 3 + 3]) for col in range(width)]
        for row in range(height)
    ]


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
        self.env.update(
            {
                "HOME": home,
                "XDG_CONFIG_HOME": os.path.join(home, ".config"),
                "XDG_STATE_HOME": os.path.join(home, ".local", "state"),
                "XDG_RUNTIME_DIR": runtime,
                "CORVANE_BRIDGE_TRACE": os.path.join(self.folder, "bridge.trace"),
                # Nothing in these tests talks to the rewrite service; keep it off the network.
                "CORVANE_SERVER_URL": "http://127.0.0.1:9",
            }
        )
        if settings is not None:
            data = os.path.join(self.env["XDG_CONFIG_HOME"], APP_ID)
            os.makedirs(data, exist_ok=True)
            with open(os.path.join(data, "settings.json"), "w", encoding="utf-8") as f:
                json.dump(settings, f, ensure_ascii=False)
        self.process = None
        self.stderr_path = os.path.join(self.folder, "stderr.log")

    def start(self):
        self.stderr_file = open(self.stderr_path, "wb")
        self.process = subprocess.Popen(
            [corvane_binary()], env=self.env, stdout=subprocess.DEVNULL, stderr=self.stderr_file
        )
        return self

    def launch_again(self, timeout=15):
        """A second launch with the same user folders; returns its exit status."""
        return subprocess.run(
            [corvane_binary()],
            env=self.env,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.PIPE,
            timeout=timeout,
        )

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
        wait_until(
            lambda: "popup page loaded" in self.trace() and "settings page loaded" in self.trace(),
            timeout,
            "both pages to load",
        )
        wait_until(lambda: tray_icon_count() >= 1, timeout, "the tray icon")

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
            wait_until(lambda: tray_icon_count() == 0, 5, "the tray icon to go")
        except RoadError:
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
        xlib.XGrabKey(
            self.display,
            keycode(self.display, keysym_name),
            modifiers,
            root,
            0,
            GrabModeAsync,
            GrabModeAsync,
        )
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
        self.process = subprocess.Popen(
            ["xmessage", "-title", self.TITLE, "-geometry", "+100+100", "front"],
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
        )
        wait_until(lambda: window_titled(self.TITLE), 10, "the foreground application")
        subprocess.run(["wmctrl", "-a", self.TITLE], check=True)
        return self

    def __exit__(self, *exc):
        self.process.terminate()
        self.process.wait(timeout=5)
