"""Runs inside a terminal during the terminal flows: fills the screen with one line of text
to select, notes every SIGINT it receives (which a synthetic Ctrl+C would cause) and every byte
typed into it, each in a file of its own.
    python3 sigint_reporter.py REPORT_PREFIX LINE"""
import os
import signal
import sys
import termios
import tty

prefix, line = sys.argv[1], sys.argv[2]


def note(suffix: str, data: bytes) -> None:
    with open(prefix + suffix, "ab") as out:
        out.write(data)


signal.signal(signal.SIGINT, lambda *_: note(".sigint", b"SIGINT\n"))
# Character at a time, without echo, but with ISIG left on: Ctrl+C still interrupts us.
tty.setcbreak(0)
attributes = termios.tcgetattr(0)
attributes[3] &= ~termios.ECHO
termios.tcsetattr(0, termios.TCSANOW, attributes)
# The whole screen holds the line, so a triple click anywhere in the window selects it.
sys.stdout.write("\x1b[2J\x1b[H" + "\r\n".join([line] * 60))
sys.stdout.flush()
note(".ready", b"ready\n")
while True:
    try:
        data = os.read(0, 4096)
    except InterruptedError:
        continue
    if not data:
        break
    note(".input", data)
