"""The program with a real GNOME Keyring on the display's session bus: a code an older version
left in settings.json moves into the keyring at start, the main road uses it from there, and the
settings file no longer holds it. scripts/suites/47-secrets runs it inside scripts/with-display."""
from __future__ import annotations

import os
import shutil
import subprocess
import sys
import tempfile
import unittest
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1] / "harness"))
from desktop import stop_process, wait_until
from session_case import SessionCase

CASUAL = "이거 오늘까지 보내줘"


def secret_service_running() -> bool:
    answer = subprocess.run(
        [
            "dbus-send",
            "--session",
            "--print-reply=literal",
            "--dest=org.freedesktop.DBus",
            "/org/freedesktop/DBus",
            "org.freedesktop.DBus.NameHasOwner",
            "string:org.freedesktop.secrets",
        ],
        capture_output=True,
        text=True,
        check=False,
    )
    return "true" in answer.stdout


class Keyring(SessionCase):
    def setUp(self):
        # The keyring's own folders: the user's keyring, if any, is never touched.
        self.folder = Path(tempfile.mkdtemp(prefix="corvane-keyring-"))
        runtime = self.folder / "run"
        runtime.mkdir(mode=0o700)
        env = dict(
            os.environ,
            HOME=str(self.folder),
            XDG_DATA_HOME=str(self.folder / "data"),
            XDG_RUNTIME_DIR=str(runtime),
        )
        self.env = env
        self.daemon = subprocess.Popen(
            ["gnome-keyring-daemon", "--foreground", "--unlock", "--components=secrets"],
            stdin=subprocess.PIPE,
            stdout=subprocess.DEVNULL,
            stderr=subprocess.DEVNULL,
            env=env,
        )
        self.daemon.stdin.write(b"e2e-keyring-password")
        self.daemon.stdin.close()
        self.addCleanup(self.stop_daemon)
        wait_until(secret_service_running, 10, "the keyring on the session bus")

    def stop_daemon(self):
        stop_process(self.daemon)
        shutil.rmtree(self.folder, ignore_errors=True)

    def in_keyring(self, name: str) -> str:
        return subprocess.run(
            ["secret-tool", "lookup", "xdg:schema", "com.corvane.desktop", "name", name],
            capture_output=True,
            text=True,
            check=False,
            env=self.env,
        ).stdout

    def test_a_code_left_in_settings_moves_into_the_keyring_and_the_main_road_uses_it(self):
        s = self.session(editor_text=CASUAL, settings={"lastSlotId": "report"})
        wait_until(
            lambda: "inviteCode" not in s.home.read_settings(),
            15,
            "the invite code to leave settings.json",
        )
        self.assertEqual(s.home.read_settings(), {"lastSlotId": "report"})
        self.assertEqual(self.in_keyring("inviteCode"), "demo-code")
        self.assertTrue(
            any(
                line.endswith(" secrets: kept in the Secret Service") for line in s.home.log_lines()
            ),
            s.home.log_lines(),
        )
        self.assertFalse(any("demo-code" in line for line in s.home.log_lines()))
        # A code is stored: a silent start, no settings window.
        self.assertFalse(s.settings_visible())
        s.rewrite_and_paste(s.stub.answer(CASUAL, "report"))
        # Quitting writes the settings; the code does not come back into them.
        s.tray.choose(s.screen, "종료")
        self.assertEqual(s.app.wait_exit(15), 0)
        self.assertNotIn("inviteCode", s.home.read_settings())


if __name__ == "__main__":
    unittest.main(verbosity=2)
