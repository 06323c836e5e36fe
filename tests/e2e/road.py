"""One user's session for a scenario: home, stub, corvane and the editor, started and torn down
together, with the steps of the main road as a user takes them."""
from __future__ import annotations

import sys
import time
from pathlib import Path

# The one desktop harness (tests/harness) serves the display tests and the benchmarks too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
from desktop import (
    POPUP_TITLE,
    active_window,
    xdotool,
    SETTINGS_TITLE,
    SHORTCUT,
    App,
    Editor,
    Home,
    RoadError,
    Screen,
    Stub,
    Tray,
    key,
    press_chord,
    wait_until,
    window_viewable,
    window_with_role,
)


class Session:
    def __init__(
        self,
        *,
        code: str | None = "demo-code",
        stored_code: str | None = None,
        stub_code: str = "demo-code",
        delay_ms: int | None = None,
        editor_text: str | None = None,
        settings: dict | None = None,
        server: bool = True,
        home: Home | None = None,
    ):
        Screen.start_bus()
        self.screen = Screen()
        self.tray = Tray()
        # A home made beforehand lets a test put the settings folder on a disk of its own.
        self.home = home if home is not None else Home()
        self.stub = Stub(code=stub_code, delay_ms=delay_ms) if server else None
        stored = dict(settings or {})
        code_to_store = stored_code if stored_code is not None else code
        if code_to_store is not None:
            stored["inviteCode"] = code_to_store
        if stored:
            self.home.write_settings(stored)
        self.editor = None
        self.app = None
        self._windows: dict[str, str] = {}
        try:
            self.app = App(self.home, self.stub.url if self.stub else None)
            self.app.wait_trace(r"^popup page loaded", timeout=60)
            self.app.wait_trace(r"^settings page loaded", timeout=60)
            if editor_text is not None:
                self.editor = Editor(self.home, editor_text)
        except BaseException:
            self.close()
            raise

    def close(self) -> None:
        for part in (self.editor, self.app, self.stub):
            if part is not None:
                try:
                    part.stop()
                except Exception:
                    pass
        self.home.remove()

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()

    # -- what the user sees -------------------------------------------------------------------

    def _window(self, title: str, role: str) -> str | None:
        cached = self._windows.get(role)
        if cached is None:
            cached = window_with_role(title, role)
            if cached is not None:
                self._windows[role] = cached
        return cached

    def popup_visible(self) -> bool:
        return window_viewable(self._window(POPUP_TITLE, "popup"))

    def settings_visible(self) -> bool:
        return window_viewable(self._window(SETTINGS_TITLE, "settings"))

    def front_settings(self) -> None:
        """The settings window in front with the focus, as a user clicks its title bar (the
        editor, started later, may cover it)."""
        window = wait_until(
            lambda: self._window(SETTINGS_TITLE, "settings"), 10, "the settings window"
        )
        xdotool("windowactivate", window, check=False)
        wait_until(lambda: active_window() == window, 10, "the settings window to have the focus")
        time.sleep(0.2)  # openbox restacks after the focus change

    def wait_settings_ready(self) -> None:
        """The settings page has filled itself in (the shortcut is shown), so what the user
        types next is not overwritten by the page's own loading."""
        wait_until(
            lambda: "Space" in self.screen.page_text(SETTINGS_TITLE),
            20,
            "the settings page to show the current shortcut",
            period=0.2,
        )
        self.app.wait_trace(r"^settings -> store get slots")
        time.sleep(0.3)

    def popup_text(self) -> str:
        return self.screen.page_text(POPUP_TITLE)

    def wait_popup_shows(self, text: str, timeout: float = 30) -> str:
        def shown():
            page = self.popup_text()
            return page if text in page else None

        return wait_until(shown, timeout, f"the popup to show {text!r}", period=0.1)

    # -- the main road ----------------------------------------------------------------------------

    def grab_from_editor(self, chord: str = SHORTCUT) -> int:
        """Selects everything in the editor and presses the shortcut; returns the trace mark
        before the press. On this shared, loaded machine the editor sometimes answers the
        grab's Ctrl+C after the grab's 800 ms wait, and the popup opens empty (noSelection), as it
        would for a user; that case is said on standard error and the press made once more."""
        for attempt in (1, 2):
            self.editor.select_all()
            self.editor.point_at_text()
            mark = len(self.app.trace())
            press_chord(chord)
            reason = self.app.wait_trace(
                r"^popup <- event popup:open reason=", after=mark, timeout=20
            )
            if not self.app.trace()[reason].endswith("reason=noSelection") or attempt == 2:
                return mark
            print(
                f"note: the grab missed the selection ({self.home.log_lines()[-1:]}); "
                "pressing once more",
                file=sys.stderr,
                flush=True,
            )
            self.wait_popup_open(mark, reason="noSelection")
            key("Escape")
            wait_until(lambda: not self.popup_visible(), 10, "the empty popup to close")
            time.sleep(0.3)
        return mark

    def wait_popup_open(self, mark: int, reason: str = "grabbed", timeout: float = 20) -> None:
        try:
            self.app.wait_trace(
                rf"^popup <- event popup:open reason={reason}$", after=mark, timeout=timeout
            )
        except RoadError:
            seen = [line for line in self.app.trace()[mark:] if "popup:open" in line]
            raise RoadError(
                f"no popup:open with reason {reason}; seen {seen}; "
                f"diagnostics log: {self.home.log_lines()[-3:]}"
            ) from None
        wait_until(self.popup_visible, timeout, "the popup window to be mapped")
        # Keys go to the focused window: the popup must have taken the focus to be typed into.
        wait_until(
            lambda: active_window() == self._window(POPUP_TITLE, "popup"),
            5,
            "the popup to have the keyboard focus",
        )
        # The page takes keys once its screen is up, which right after start can be a moment
        # after the window has the focus; it asks for its settings as it handles the opening.
        self.app.wait_trace(r"^popup -> store get ", after=mark, timeout=timeout)

    def open_editor(self) -> tuple[int, object]:
        """Opens the popup's editor from the tray and waits for its text box; returns the trace
        mark before the opening and the text box."""
        mark = len(self.app.trace())
        self.tray.choose(self.screen, "직접 입력해서 고치기")
        self.wait_popup_open(mark, reason="manual")
        field = wait_until(
            lambda: self.screen.find(POPUP_TITLE, "entry", "고칠 문장")
            or self.screen.find(POPUP_TITLE, "text", "고칠 문장"),
            10,
            "the text box",
        )
        return mark, field

    def wait_rewrite_done(self, mark: int, timeout: float = 40) -> int:
        """The popup's rewrite call finished (resolved); returns the trace index."""
        call = self.app.wait_trace(r"^popup -> invoke rewrite #(\d+)$", after=mark, timeout=timeout)
        number = self.app.trace()[call].rsplit("#", 1)[1]
        return self.app.wait_trace(
            rf"^popup <- (resolve|reject) #{number}$", after=call, timeout=timeout
        )

    def last_rewrite_id(self, mark: int) -> str:
        lines = [l for l in self.app.trace()[mark:] if l.startswith("popup -> invoke rewrite #")]
        if not lines:
            raise RoadError("the popup never asked for a rewrite")
        return lines[-1].rsplit("#", 1)[1]

    def rewrite_and_paste(self, expected: str) -> None:
        """The main road once: grab the editor's text, wait for the rewrite to show `expected`,
        Enter, and the editor holds it."""
        mark = self.grab_from_editor()
        self.wait_popup_open(mark)
        self.wait_rewrite_done(mark)
        self.wait_popup_shows(expected)
        self.press_enter_and_wait_hidden()
        self.wait_editor_holds(expected)

    def press_enter_and_wait_hidden(self) -> None:
        key("Return")
        wait_until(lambda: not self.popup_visible(), 10, "the popup to hide after Enter")

    def wait_editor_holds(self, expected: str, timeout: float = 15) -> str:
        def holds():
            self.editor.wait_modified()
            text = self.editor.saved_text()
            return text if text.rstrip("\n") == expected else None

        try:
            return wait_until(holds, timeout, "the editor to hold the rewrite", period=0.5)
        except RoadError:
            raise RoadError(
                f"the editor holds {self.editor.path.read_text(encoding='utf-8')!r}, "
                f"expected {expected!r}; diagnostics log: {self.home.log_lines()}"
            )

    def no_popup_within(self, seconds: float, mark: int) -> bool:
        """Nothing opened for `seconds`: no mapped popup and no popup:open sent."""
        deadline = time.monotonic() + seconds
        while time.monotonic() < deadline:
            if self.popup_visible():
                return False
            if any("popup:open" in line for line in self.app.trace()[mark:]):
                return False
            time.sleep(0.1)
        return True
