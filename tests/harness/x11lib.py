"""Xlib and XTest through ctypes, declared once for the display tests and the benches: a call
made without its argument types passes 64-bit displays and windows as truncated ints."""

import ctypes
import ctypes.util

xlib = ctypes.CDLL(ctypes.util.find_library("X11"))
xtst = ctypes.CDLL(ctypes.util.find_library("Xtst"))

_display, _window = ctypes.c_void_p, ctypes.c_ulong
xlib.XOpenDisplay.restype = _display
xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
xlib.XCloseDisplay.argtypes = [_display]
xlib.XDefaultRootWindow.restype = _window
xlib.XDefaultRootWindow.argtypes = [_display]
xlib.XSelectInput.argtypes = [_display, _window, ctypes.c_long]
xlib.XPending.argtypes = [_display]
xlib.XNextEvent.argtypes = [_display, ctypes.c_void_p]
xlib.XSync.argtypes = [_display, ctypes.c_int]
xlib.XFlush.argtypes = [_display]
xlib.XStringToKeysym.restype = ctypes.c_ulong
xlib.XStringToKeysym.argtypes = [ctypes.c_char_p]
xlib.XKeysymToKeycode.restype = ctypes.c_ubyte
xlib.XKeysymToKeycode.argtypes = [_display, ctypes.c_ulong]
xlib.XGrabKey.argtypes = [
    _display,
    ctypes.c_int,
    ctypes.c_uint,
    _window,
    ctypes.c_int,
    ctypes.c_int,
    ctypes.c_int,
]
xlib.XQueryTree.argtypes = [
    _display,
    _window,
    ctypes.POINTER(_window),
    ctypes.POINTER(_window),
    ctypes.POINTER(ctypes.POINTER(_window)),
    ctypes.POINTER(ctypes.c_uint),
]
xlib.XGetClassHint.argtypes = [_display, _window, ctypes.c_void_p]
xlib.XGetWindowAttributes.argtypes = [_display, _window, ctypes.c_void_p]
xlib.XFree.argtypes = [ctypes.c_void_p]
xlib.XSetErrorHandler.argtypes = [ctypes.c_void_p]
xlib.XInternAtom.restype = ctypes.c_ulong
xlib.XInternAtom.argtypes = [_display, ctypes.c_char_p, ctypes.c_int]
xlib.XGetSelectionOwner.restype = _window
xlib.XGetSelectionOwner.argtypes = [_display, ctypes.c_ulong]
xlib.XSetWindowBackground.argtypes = [_display, _window, ctypes.c_ulong]
xlib.XClearWindow.argtypes = [_display, _window]
xlib.XGrabKeyboard.argtypes = [
    _display,
    _window,
    ctypes.c_int,
    ctypes.c_int,
    ctypes.c_int,
    ctypes.c_ulong,
]
xlib.XUngrabKeyboard.argtypes = [_display, ctypes.c_ulong]

xtst.XTestFakeKeyEvent.argtypes = [_display, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [_display, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [
    _display,
    ctypes.c_int,
    ctypes.c_int,
    ctypes.c_int,
    ctypes.c_ulong,
]


class XWindowAttributes(ctypes.Structure):
    # Read for map_state; the rest is laid out so that field lands where Xlib writes it.
    _fields_ = [
        ("x", ctypes.c_int),
        ("y", ctypes.c_int),
        ("width", ctypes.c_int),
        ("height", ctypes.c_int),
        ("border_width", ctypes.c_int),
        ("depth", ctypes.c_int),
        ("visual", ctypes.c_void_p),
        ("root", ctypes.c_ulong),
        ("class_", ctypes.c_int),
        ("bit_gravity", ctypes.c_int),
        ("win_gravity", ctypes.c_int),
        ("backing_store", ctypes.c_int),
        ("backing_planes", ctypes.c_ulong),
        ("backing_pixel", ctypes.c_ulong),
        ("save_under", ctypes.c_int),
        ("colormap", ctypes.c_ulong),
        ("map_installed", ctypes.c_int),
        ("map_state", ctypes.c_int),
        ("all_event_masks", ctypes.c_long),
        ("your_event_mask", ctypes.c_long),
        ("do_not_propagate_mask", ctypes.c_long),
        ("override_redirect", ctypes.c_int),
        ("screen", ctypes.c_void_p),
    ]


IS_VIEWABLE = 2


def viewable(display, window: int) -> bool:
    """Whether the window is mapped and shown, asked of the X server in-process (a fraction of
    a millisecond, where a run of xwininfo costs tens on a loaded machine)."""
    attributes = XWindowAttributes()
    return bool(
        xlib.XGetWindowAttributes(display, window, ctypes.byref(attributes))
        and attributes.map_state == IS_VIEWABLE
    )


def keycode(display, name: str) -> int:
    """The keycode of a keysym named as X names it ("space", "Control_L")."""
    return xlib.XKeysymToKeycode(display, xlib.XStringToKeysym(name.encode()))


def selection_owned(name: str) -> bool:
    """Whether some client owns the X selection of that name (CLIPBOARD_MANAGER, say)."""
    display = xlib.XOpenDisplay(None)
    if not display:
        return False
    try:
        return xlib.XGetSelectionOwner(display, xlib.XInternAtom(display, name.encode(), 0)) != 0
    finally:
        xlib.XCloseDisplay(display)


class KeyboardGrab:
    """Another client taking the whole keyboard for a moment and giving it back, as a desktop's
    screenshot key does: an active grab on the root window."""

    def __enter__(self):
        self.display = xlib.XOpenDisplay(None)
        if not self.display:
            raise RuntimeError("cannot open the display")
        GrabModeAsync, CurrentTime, GrabSuccess = 1, 0, 0
        status = xlib.XGrabKeyboard(
            self.display,
            xlib.XDefaultRootWindow(self.display),
            0,
            GrabModeAsync,
            GrabModeAsync,
            CurrentTime,
        )
        xlib.XSync(self.display, 0)
        if status != GrabSuccess:
            xlib.XCloseDisplay(self.display)
            raise RuntimeError(f"the keyboard grab was refused ({status})")
        return self

    def __exit__(self, *exc):
        xlib.XUngrabKeyboard(self.display, 0)
        xlib.XSync(self.display, 0)
        xlib.XCloseDisplay(self.display)
