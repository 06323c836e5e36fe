"""The desktop program on a real X server (Xvfb) with a window manager (openbox) and an XEmbed
tray host (trayer). Run inside scripts/with-display."""

import contextlib
import ctypes
import os
import signal
import subprocess
import time
import sys
import unittest
from pathlib import Path

# The one desktop harness (tests/harness) serves the end-to-end flows and the benchmarks too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
from x11lib import KeyboardGrab, xlib  # noqa: E402

from desktop import (
    active_window,
    ForegroundApp,
    Instance,
    child_named,
    paint_root,
    screen_pixels,
    sockets_shared_with_children,
    window_geometry,
    KeyGrabber,
    managed_windows,
    tray_icon_centre,
    wait_until,
    window_titled,
)

SETTINGS_TITLE = "누리결 설정"
POPUP_TITLE = "누리결"
WITH_CODE = {"inviteCode": "test-invite-code"}


class RootMaps:
    """Every top-level window mapped on the display while the block runs, named by the titles
    of the client windows inside (a window manager's frame carries none of its own)."""

    MAP_NOTIFY = 19
    SUBSTRUCTURE_NOTIFY_MASK = 1 << 19

    def __enter__(self):
        self.display = xlib.XOpenDisplay(None)
        xlib.XSelectInput(
            self.display, xlib.XDefaultRootWindow(self.display), self.SUBSTRUCTURE_NOTIFY_MASK
        )
        xlib.XSync(self.display, 0)
        return self

    def __exit__(self, *exc):
        xlib.XCloseDisplay(self.display)

    def titles_mapped(self) -> list[str]:
        xlib.XSync(self.display, 0)
        event = (ctypes.c_long * 24)()
        mapped = []
        while xlib.XPending(self.display):
            xlib.XNextEvent(self.display, event)
            if event[0] & 0xFFFFFFFF == self.MAP_NOTIFY:
                mapped.append(
                    event[5]
                )  # XMapEvent.window, after type, serial, send_event, display, event
        titles = []
        for window in mapped:
            tree = subprocess.run(
                ["xwininfo", "-children", "-id", str(window)], capture_output=True, text=True
            )
            if tree.returncode != 0:
                titles.append("(a window mapped and gone again)")
                continue
            titles.extend(
                line.split('"')[1]
                for line in tree.stdout.splitlines()
                if line.count('"') >= 2 and ForegroundApp.TITLE not in line
            )
        return titles


class ShellOnDisplay(unittest.TestCase):
    def setUp(self):
        self.instances = []

    def tearDown(self):
        for instance in self.instances:
            if instance.running() and self._outcome.result.failures:
                print(
                    "\n--- stderr ---\n"
                    + instance.stderr()
                    + "\n--- trace tail ---\n"
                    + "\n".join(instance.trace()[-15:])
                )
            instance.stop()
        subprocess.run(["xdotool", "key", "Escape"], check=False)

    def start(self, settings=None, env=None):
        instance = Instance(settings)
        instance.env.update(env or {})
        self.instances.append(instance.start())
        return instance

    @contextlib.contextmanager
    def shortcut_pressed_at(self, x, y):
        """The shortcut pressed with the pointer at x, y over a test client's window, which
        stays in the foreground while the block runs."""
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
        with ForegroundApp():
            subprocess.run(["xdotool", "key", "shift+ctrl+space"], check=True)
            yield

    def test_first_start_without_settings_shows_the_settings_window(self):
        app = self.start()
        window = wait_until(lambda: window_titled(SETTINGS_TITLE), 30, "the settings window")
        # Centred on the 1920 x 1080 screen at its 540 x 720 size (the frame adds a little).
        _, x, y, width, height, _ = window
        self.assertEqual((width, height), (540, 720))
        self.assertLess(abs(x + width // 2 - 960), 40)
        self.assertTrue(app.running())

    def test_blank_invite_code_counts_as_none(self):
        self.start({"inviteCode": "   "})
        wait_until(lambda: window_titled(SETTINGS_TITLE), 30, "the settings window")

    def test_start_with_a_stored_code_shows_no_window(self):
        app = self.start(WITH_CODE)
        app.wait_ready()
        time.sleep(1.0)  # give a wrongly shown window the time to be mapped
        titles = [w[5] for w in managed_windows()]
        self.assertNotIn(SETTINGS_TITLE, titles)
        self.assertNotIn(POPUP_TITLE, titles)
        self.assertTrue(app.running())

    def test_the_popups_warm_up_at_start_maps_nothing_and_takes_no_focus(self):
        # The page host shows the popup's view once, offscreen, to pay its first paint at start;
        # nothing of it may reach the screen or move the focus from the user's window.
        with ForegroundApp(), RootMaps() as maps:
            front = active_window()
            app = self.start(WITH_CODE, env={"CORVANE_SHOW_TIMING": "1"})
            app.wait_ready()
            wait_until(
                lambda: "show-timing popup warmed up" in app.stderr(),
                30,
                "the popup's warm-up to end",
            )
            time.sleep(0.5)  # a map the warm-up asked for would have reached the server by now
            self.assertEqual(maps.titles_mapped(), [])
            self.assertEqual(active_window(), front)
            self.assertTrue(app.running())
        # Warmed up, the popup still opens where it should.
        with self.shortcut_pressed_at(500, 400):
            self.check_popup_opens_next_to_the_pointer(app)

    def test_second_launch_exits_zero_and_raises_the_settings_window(self):
        app = self.start(WITH_CODE)
        app.wait_ready()
        self.assertIsNone(window_titled(SETTINGS_TITLE))
        second = app.launch_again()
        self.assertEqual(second.returncode, 0, second.stderr)
        wait_until(lambda: window_titled(SETTINGS_TITLE), 10, "the settings window")
        self.assertTrue(app.running())

    def test_closing_the_settings_window_hides_it_and_the_program_goes_on(self):
        app = self.start()
        wait_until(lambda: window_titled(SETTINGS_TITLE), 30, "the settings window")
        # The window manager's close: WM_DELETE_WINDOW, as the title bar's button sends it.
        subprocess.run(["wmctrl", "-c", SETTINGS_TITLE], check=True)
        wait_until(lambda: window_titled(SETTINGS_TITLE) is None, 10, "the settings window to hide")
        time.sleep(0.5)
        self.assertTrue(app.running())
        # Hidden, not destroyed: a second launch brings the same window back.
        self.assertEqual(app.launch_again().returncode, 0)
        wait_until(lambda: window_titled(SETTINGS_TITLE), 10, "the settings window again")

    def test_shortcut_opens_the_popup_next_to_the_pointer(self):
        app = self.start(WITH_CODE)
        app.wait_ready()
        with self.shortcut_pressed_at(500, 400):
            self.check_popup_opens_next_to_the_pointer(app)

    def test_a_session_that_asks_gtk_for_wayland_still_gets_the_windows_on_x(self):
        app = self.start(
            WITH_CODE, {"GDK_BACKEND": "wayland", "WAYLAND_DISPLAY": "wayland-nowhere"}
        )
        app.wait_ready()
        with self.shortcut_pressed_at(500, 400):
            self.check_popup_opens_next_to_the_pointer(app)

    def check_popup_opens_next_to_the_pointer(self, app):
        event = wait_until(
            lambda: [l for l in app.trace() if l.startswith("popup <- event popup:open")],
            10,
            "popup:open at the popup page",
        )
        # Nothing is selected anywhere, so the grab reports that.
        self.assertEqual(event[0], "popup <- event popup:open reason=noSelection")
        window = wait_until(lambda: window_titled(POPUP_TITLE), 10, "the popup")
        # 12 px right of and below the pointer, 460 x 300 at scale 1.
        self.assertEqual(window[1:5], (512, 412, 460, 300))

    def test_where_nothing_composites_the_popups_corners_show_what_is_behind(self):
        # openbox composites nothing: a see-through corner left uncut shows black, not the
        # magenta behind it.
        magenta = (255, 0, 255)
        paint_root(0xFF00FF)
        self.addCleanup(paint_root, 0x000000)
        app = self.start(WITH_CODE)
        app.wait_ready()
        with self.shortcut_pressed_at(500, 400):
            window = wait_until(lambda: window_titled(POPUP_TITLE), 10, "the popup")
            _, x, y, width, height, _ = window
            # Drawn once the panel covers its centre.
            pixels = wait_until(
                lambda: (lambda p: p if p[height // 2][width // 2] != magenta else None)(
                    screen_pixels(x, y, width, height)
                ),
                10,
                "the popup's panel on screen",
            )
            for cx, cy in [
                (0, 0),
                (width - 1, 0),
                (0, height - 1),
                (width - 1, height - 1),
                (2, 2),
                (width - 3, height - 3),
            ]:
                self.assertEqual(pixels[cy][cx], magenta, f"corner pixel {cx},{cy}")
            for cx, cy in [(width // 2, 0), (0, height // 2), (12, 12), (width - 13, height - 13)]:
                self.assertNotEqual(pixels[cy][cx], magenta, f"panel pixel {cx},{cy}")

    def test_resting_on_the_tray_icon_shows_the_tooltip_and_leaving_hides_it(self):
        app = self.start(WITH_CODE)
        app.wait_ready()

        def tooltips():
            found = subprocess.run(
                ["xdotool", "search", "--onlyvisible", "--classname", "corvane"],
                capture_output=True,
                text=True,
            ).stdout.split()
            return [
                w
                for w in found
                if '"tray-tooltip"'
                in subprocess.run(
                    ["xprop", "-id", w, "WM_WINDOW_ROLE"], capture_output=True, text=True
                ).stdout
            ]

        x, y = tray_icon_centre()
        subprocess.run(["xdotool", "mousemove", str(x), str(y)], check=True)
        shown = wait_until(tooltips, 10, "the tray tooltip")
        # Above the icon, not over it (the tray sits at the bottom edge), and whole on screen.
        left, top, width, height = window_geometry(shown[0])
        self.assertLess(top + height, y)
        self.assertLessEqual(left + width, 1920)
        subprocess.run(["xdotool", "mousemove", "300", "300"], check=True)
        wait_until(lambda: not tooltips(), 10, "the tray tooltip to hide")

    def test_a_page_host_that_dies_is_started_again_and_the_popup_still_opens(self):
        app = self.start(WITH_CODE)
        app.wait_ready()
        host = wait_until(
            lambda: child_named(app.process.pid, "corvane-pages"), 10, "the page host"
        )
        loaded_before = app.trace().count("popup page loaded")
        os.kill(host, signal.SIGKILL)
        wait_until(
            lambda: app.trace().count("popup page loaded") > loaded_before,
            30,
            "the popup page to load in a new page host",
        )
        new_host = child_named(app.process.pid, "corvane-pages")
        self.assertNotEqual(new_host, host)
        # One loss is one restart, however many ways it is reported (the socket's hang-up and
        # the child's exit), and the new host is left alone.
        time.sleep(2)
        self.assertEqual(app.stderr().count("starting it again"), 1, app.stderr())
        self.assertEqual(child_named(app.process.pid, "corvane-pages"), new_host)
        # The socket to the backend is the page host's alone: WebKit's processes, its children,
        # do not hold it.
        self.assertEqual(sockets_shared_with_children(new_host), set())
        with self.shortcut_pressed_at(500, 400):
            self.check_popup_opens_next_to_the_pointer(app)
        self.assertTrue(app.running())

    def test_the_popup_hides_when_another_window_takes_the_focus(self):
        app = self.start(WITH_CODE)
        app.wait_ready()
        with ForegroundApp():
            subprocess.run(["xdotool", "key", "shift+ctrl+space"], check=True)
            wait_until(lambda: window_titled(POPUP_TITLE), 10, "the popup")
            subprocess.run(["wmctrl", "-a", ForegroundApp.TITLE], check=True)
            wait_until(lambda: window_titled(POPUP_TITLE) is None, 10, "the popup to hide")
        self.assertTrue(app.running())

    def test_a_key_grab_over_the_popup_does_not_hide_it(self):
        # X takes the focus from the popup for as long as a keyboard grab lasts: our own
        # shortcut's passive grab while its keys are down, or another client's grab (a screenshot
        # key). Neither is the user leaving the popup.
        app = self.start(WITH_CODE)
        app.wait_ready()
        with ForegroundApp():
            subprocess.run(["xdotool", "key", "shift+ctrl+space"], check=True)
            popup = int(wait_until(lambda: window_titled(POPUP_TITLE), 10, "the popup")[0], 16)
            popup = str(popup)  # as the active window is named
            wait_until(lambda: active_window() == popup, 10, "the popup to have the focus")
            opened = app.trace().count("popup <- event popup:open reason=noSelection")

            def still_shown_for(seconds, what):
                deadline = time.monotonic() + seconds
                while time.monotonic() < deadline:
                    self.assertIsNotNone(window_titled(POPUP_TITLE), what)
                    time.sleep(0.05)
                self.assertEqual(active_window(), popup, what)

            subprocess.run(["xdotool", "key", "shift+ctrl+space"], check=True)
            still_shown_for(1.5, "the popup after the shortcut pressed over it")
            with KeyboardGrab():
                time.sleep(0.3)
            still_shown_for(1.5, "the popup after another client's keyboard grab")
            # Pressed over our own window, the shortcut opens nothing anew.
            self.assertEqual(
                app.trace().count("popup <- event popup:open reason=noSelection"), opened
            )
            # A real change of the focus still hides it.
            subprocess.run(["wmctrl", "-a", ForegroundApp.TITLE], check=True)
            wait_until(lambda: window_titled(POPUP_TITLE) is None, 10, "the popup to hide")
        self.assertTrue(app.running())

    def test_shortcut_near_the_bottom_right_corner_opens_above_and_left(self):
        app = self.start(WITH_CODE)
        app.wait_ready()
        with self.shortcut_pressed_at(1900, 1000):
            window = wait_until(lambda: window_titled(POPUP_TITLE), 10, "the popup")
            _, x, y, width, height, _ = window
            self.assertEqual(x + width, 1920)  # right edge on the work area's edge
            self.assertEqual(y + height, 1000 - 12)  # bottom edge 12 px above the pointer

    def test_a_shortcut_held_by_another_client_is_reported_and_start_up_goes_on(self):
        grabber = KeyGrabber("space")
        try:
            app = self.start()
            wait_until(lambda: window_titled(SETTINGS_TITLE), 30, "the settings window")
            wait_until(
                lambda: "failed to register global shortcut: " in app.stderr(),
                10,
                "the standard-error line",
            )
            lines = [l for l in app.stderr().splitlines() if l.startswith("failed to register")]
            self.assertEqual(len(lines), 1)
            self.assertNotIn("BadAccess", app.stderr())  # the X error itself is never printed
            self.assertTrue(app.running())
        finally:
            grabber.release()

    def test_quit_from_the_tray_menu_ends_with_status_zero(self):
        app = self.start(WITH_CODE)
        app.wait_ready()
        x, y = tray_icon_centre()
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "3"], check=True)
        time.sleep(0.5)
        # From a fresh menu, Up selects the last entry, "종료".
        subprocess.run(["xdotool", "key", "Up", "Return"], check=True)
        self.assertEqual(app.process.wait(timeout=10), 0)

    def test_the_session_ending_or_ctrl_c_quits_like_the_tray_does(self):
        for signal_number in (signal.SIGTERM, signal.SIGHUP, signal.SIGINT):
            with self.subTest(signal=signal_number.name):
                app = self.start(WITH_CODE)
                app.wait_ready()
                host = wait_until(
                    lambda: child_named(app.process.pid, "corvane-pages"), 10, "the page host"
                )
                app.process.send_signal(signal_number)
                self.assertEqual(app.process.wait(timeout=10), 0, app.stderr())
                wait_until(lambda: not os.path.exists(f"/proc/{host}"), 10, "the page host to end")
                self.assertNotIn("starting it again", app.stderr())

    def test_left_click_on_the_tray_icon_opens_the_popup_for_typing(self):
        app = self.start(WITH_CODE)
        app.wait_ready()
        x, y = tray_icon_centre()
        subprocess.run(["xdotool", "mousemove", str(x), str(y), "click", "1"], check=True)
        wait_until(
            lambda: "popup <- event popup:open reason=manual" in app.trace(),
            10,
            "popup:open with reason manual",
        )
        wait_until(lambda: window_titled(POPUP_TITLE), 10, "the popup")


if __name__ == "__main__":
    unittest.main(verbosity=2)
