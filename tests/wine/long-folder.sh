#!/usr/bin/env bash
# The WebView2 loader beside the program is found when the program's folder passes MAX_PATH
# (260 characters): a probe that creates the environment as the program does, copied with a
# stand-in loader into such a folder and started there. Wine starts a program from a folder that
# long only from its own command line, hence a script and not a test inside Wine.
#   long-folder.sh <build folder of the windows preset>   (WINEPREFIX set, inside a display)
set -euo pipefail
build="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
long="$work"
# Five levels of 60 characters under /tmp: Z:\tmp\… passes 300 characters.
for letter in a b c d e; do long="$long/$(printf "${letter}%.0s" $(seq 60))"; done
mkdir -p "$long"
cp "$build/tests/wine/loader_probe.exe" "$long/loader_probe.exe"
cp "$build/tests/wine/fake_loader.dll" "$long/WebView2Loader.dll"
# Its Windows path is Z: and the same path with backslashes (winepath itself stops at 260).
probe="$long/loader_probe.exe"
length=$((2 + ${#probe}))
[ "$length" -gt 260 ] || { echo "long-folder: the probe's path is only $length characters" >&2; exit 1; }
timeout 60 wine "$probe" webview2 "$(winepath -w "$work/result.txt")"
result="$(cat "$work/result.txt" 2>/dev/null || true)"
# The stand-in's own answer: the loader beside the probe is the one that ran.
expected="the Microsoft Edge WebView2 Runtime is not installed"
if [ "$result" != "$expected" ]; then
  echo "long-folder: a program in a $length-character path did not use the loader beside it: $result" >&2
  exit 1
fi
echo "long-folder: the loader beside a program in a $length-character path was used"
