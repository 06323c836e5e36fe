"""The tray as a StatusNotifierItem, end to end: the real program on a display whose session bus
has a StatusNotifierWatcher (sni_watcher.py, a panel's watcher) while the test plays the host
that shows the item: it reads the icon and the menu over D-Bus, clicks the item and chooses the
entries as a panel does, and looks at what the user would see. trayer runs as well, so the test
also sees that the XEmbed icon stays away while a watcher holds the item and docks when the
watcher goes."""
from __future__ import annotations

import queue
import subprocess
import sys
import threading
import time
import unittest
from pathlib import Path

import gi

gi.require_version("Gio", "2.0")
from gi.repository import Gio, GLib  # noqa: E402

# The one desktop harness (tests/harness) serves the display tests and the benchmarks too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
from desktop import (
    APP_ID,
    RoadError,
    click_at,
    key,
    press_chord,
    wait_until,  # noqa: E402
    window_viewable,
    xdotool,
)
from road import Session  # noqa: E402
from session_case import SessionCase  # noqa: E402

CASUAL = "이거 오늘까지 보내줘"
MENU_LABELS = ["직접 입력해서 고치기", "설정…", "일시정지", "", "종료"]
ICON_SIZES = [16, 24, 32, 48, 64, 128, 256]


class Watcher:
    """sni_watcher.py in a process of its own, as a panel's watcher is. Its lines are read on a
    thread, so waiting for one is bounded."""

    def __init__(self):
        self.process = subprocess.Popen(
            [sys.executable, str(Path(__file__).with_name("sni_watcher.py"))],
            stdout=subprocess.PIPE,
            text=True,
        )
        self.lines: queue.Queue[str] = queue.Queue()
        threading.Thread(target=self._read, daemon=True).start()
        line = self._next(10, "the watcher to take its name")
        if line != "ready":
            self.stop()
            raise RoadError(f"the watcher did not take its name: {line!r}")

    def _read(self) -> None:
        for line in self.process.stdout:
            self.lines.put(line.strip())

    def _next(self, timeout: float, what: str) -> str:
        try:
            return self.lines.get(timeout=timeout)
        except queue.Empty:
            raise RoadError(f"timed out waiting for {what}") from None

    def wait_registered(self, timeout: float = 20) -> str:
        """The next item registered; its service name."""
        words = self._next(timeout, "the item to register with the watcher").split()
        if not words or words[0] != "registered":
            raise RoadError(f"the watcher said {words!r}")
        return words[1]

    def stop(self) -> None:
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait(5)


class Item:
    """The host's view of the registered item (calls made as a panel makes them)."""

    def __init__(self, service: str):
        self.bus = Gio.bus_get_sync(Gio.BusType.SESSION, None)
        self.service = service

    def _call(self, path: str, interface: str, method: str, args: GLib.Variant | None):
        return self.bus.call_sync(
            self.service, path, interface, method, args, None, Gio.DBusCallFlags.NONE, 5000, None
        )

    def prop(self, name: str):
        reply = self._call(
            "/StatusNotifierItem",
            "org.freedesktop.DBus.Properties",
            "Get",
            GLib.Variant("(ss)", ("org.kde.StatusNotifierItem", name)),
        )
        return reply.unpack()[0]

    def activate(self) -> None:
        self._call(
            "/StatusNotifierItem",
            "org.kde.StatusNotifierItem",
            "Activate",
            GLib.Variant("(ii)", (0, 0)),
        )

    def menu(self) -> list[tuple[int, dict]]:
        path = self.prop("Menu")
        reply = self._call(
            path, "com.canonical.dbusmenu", "GetLayout", GLib.Variant("(iias)", (0, -1, []))
        )
        _revision, (_root, _props, children) = reply.unpack()
        return [(child[0], child[1]) for child in children]

    def choose(self, label: str) -> None:
        for item_id, props in self.menu():
            if props.get("label") == label:
                self._call(
                    self.prop("Menu"),
                    "com.canonical.dbusmenu",
                    "Event",
                    GLib.Variant("(isvu)", (item_id, "clicked", GLib.Variant("i", 0), 0)),
                )
                return
        raise RoadError(f"no menu entry {label!r}")

    def toggle_state(self, label: str) -> int:
        for _id, props in self.menu():
            if props.get("label") == label:
                return props.get("toggle-state", -1)
        raise RoadError(f"no menu entry {label!r}")


def xembed_icon_docked() -> bool:
    """Our XEmbed icon window exists, is mapped and sits inside the tray host."""
    windows = xdotool(
        "search", "--classname", f"^{APP_ID.replace('.', '[.]')}$", check=False
    ).splitlines()
    return any(window_viewable(window) for window in windows)


class StatusNotifierFlows(SessionCase):
    maxDiff = None

    def start(self, **options) -> tuple[Watcher, Session, Item]:
        watcher = Watcher()
        self.addCleanup(watcher.stop)
        session = self.session(**options)
        item = Item(watcher.wait_registered())
        return watcher, session, item

    def test_the_item_shows_the_icon_and_menu_and_a_click_opens_the_editor(self):
        watcher, s, item = self.start(editor_text=CASUAL)
        self.assertEqual(item.prop("Id"), APP_ID)
        self.assertEqual(item.prop("Title"), "누리결")
        self.assertEqual(item.prop("ToolTip")[2], "누리결")
        self.assertFalse(item.prop("ItemIsMenu"))
        pixmaps = item.prop("IconPixmap")
        self.assertEqual([(w, h) for w, h, _ in pixmaps], [(n, n) for n in ICON_SIZES])
        for width, height, data in pixmaps:
            self.assertEqual(len(data), width * height * 4)
        # The icon's middle: the opaque blue of the square (A, R, G, B), not a transparent or
        # byte-swapped pixel.
        width, _height, data = pixmaps[3]
        middle = (width * (width // 2) + 2) * 4
        self.assertEqual(data[middle], 0xFF)
        self.assertGreater(data[middle + 3], data[middle + 1], "blue above red")
        menu = item.menu()
        self.assertEqual([props.get("label", "") for _id, props in menu], MENU_LABELS)
        self.assertEqual(menu[3][1].get("type"), "separator")
        self.assertEqual(menu[2][1].get("toggle-type"), "checkmark")
        self.assertEqual(item.toggle_state("일시정지"), 0)
        # Never both at once: trayer runs, and still the XEmbed icon stays away.
        time.sleep(0.5)
        self.assertFalse(xembed_icon_docked(), "the XEmbed icon docked beside the item")

        # A left click on the item: the popup opens for typing.
        mark = len(s.app.trace())
        item.activate()
        s.wait_popup_open(mark, reason="manual")
        key("Escape")
        wait_until(lambda: not s.popup_visible(), 10, "the popup to close")

    def test_each_menu_entry_does_what_it_says(self):
        watcher, s, item = self.start(editor_text=CASUAL)
        mark = len(s.app.trace())
        item.choose("직접 입력해서 고치기")
        s.wait_popup_open(mark, reason="manual")
        key("Escape")
        wait_until(lambda: not s.popup_visible(), 10, "the popup to close")

        item.choose("설정…")
        wait_until(s.settings_visible, 10, "the settings window")

        # Pause: the tick shows and the shortcut does nothing; again: both undone.
        item.choose("일시정지")
        wait_until(lambda: item.toggle_state("일시정지") == 1, 5, "the pause tick")
        time.sleep(0.5)
        s.editor.select_all()
        s.editor.point_at_text()
        mark = len(s.app.trace())
        press_chord("shift+ctrl+space")
        self.assertTrue(s.no_popup_within(2.0, mark), "a paused shortcut opened the popup")
        item.choose("일시정지")
        wait_until(lambda: item.toggle_state("일시정지") == 0, 5, "the pause tick to go")
        time.sleep(0.5)
        mark = s.grab_from_editor()
        s.wait_popup_open(mark)
        key("Escape")

        item.choose("종료")
        self.assertEqual(s.app.wait_exit(15), 0)

    def test_the_xembed_icon_docks_while_no_watcher_runs_and_leaves_when_one_returns(self):
        watcher, s, item = self.start()
        time.sleep(0.5)
        self.assertFalse(xembed_icon_docked())
        watcher.stop()
        wait_until(xembed_icon_docked, 10, "the XEmbed icon to dock once the watcher went")
        # The docked icon works as the tray icon always did.
        mark = len(s.app.trace())
        click_at(*s.tray.icon_centre())
        s.wait_popup_open(mark, reason="manual")
        key("Escape")

        second = Watcher()
        self.addCleanup(second.stop)
        service = second.wait_registered()
        wait_until(lambda: not xembed_icon_docked(), 10, "the XEmbed icon to leave")
        self.assertEqual(Item(service).prop("Id"), APP_ID)
        self.assertTrue(s.app.running())


if __name__ == "__main__":
    unittest.main(verbosity=2)
