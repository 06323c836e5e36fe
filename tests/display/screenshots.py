"""Saves what the two windows look like in WebKitGTK: docs/linux-popup.png (opened from the tray
for typing) and docs/linux-settings.png (first start). Run inside scripts/with-display:
    scripts/with-display -- python3 tests/display/screenshots.py [output folder]"""

import os
import subprocess
import sys
import time
from pathlib import Path

# The one desktop harness (tests/harness) serves the end-to-end flows and the benchmarks too.
sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
from desktop import ROOT, Instance, tray_icon_centre, wait_until, window_titled


def capture(window, path):
    """The screen's pixels where the window is (what the user sees, frame excluded)."""
    _, x, y, width, height, _ = window
    subprocess.run(
        ["import", "-window", "root", "-crop", f"{width}x{height}+{x}+{y}", "+repage", path],
        check=True,
    )
    print("wrote", path)


def main():
    out = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(ROOT, "docs"))
    os.makedirs(out, exist_ok=True)

    first = Instance().start()
    try:
        window = wait_until(lambda: window_titled("누리결 설정"), 60, "the settings window")
        wait_until(lambda: "settings page loaded" in first.trace(), 30, "the settings page")
        time.sleep(1.5)  # fonts and the first paint
        capture(window, os.path.join(out, "linux-settings.png"))
    finally:
        first.stop()

    second = Instance({"inviteCode": "screenshot"}).start()
    try:
        second.wait_ready()
        x, y = tray_icon_centre()
        subprocess.run(["xdotool", "mousemove", "700", "300"], check=True)
        # The menu's first entry opens the popup for typing, like a left click on the icon.
        subprocess.run(
            ["xdotool", "mousemove", str(x), str(y), "click", "1", "mousemove", "700", "300"],
            check=True,
        )
        window = wait_until(lambda: window_titled("누리결"), 10, "the popup")
        time.sleep(1.5)
        capture(window, os.path.join(out, "linux-popup.png"))
    finally:
        second.stop()


if __name__ == "__main__":
    main()
