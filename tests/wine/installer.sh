#!/usr/bin/env bash
# The installer under Wine, silently, as a user without administrator rights; the upgrade and
# the uninstall over a running copy. Needs the windows build (its installer target) and a
# display (scripts/with-display).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

# The installer, silently, as a user without administrator rights: it installs the program and
# its loader, and its uninstaller removes them but leaves the user's settings.
setup="$(ls "$build"/installer/corvane-setup-*.exe 2>/dev/null | head -n 1)"
if [ -z "$setup" ]; then
  echo "FAILED: the installer was not built"
  failed=1
else
  echo "--- installer: $(basename "$setup")"
  local_appdata="$(winepath -u "$(wine cmd /c 'echo %LOCALAPPDATA%' | tr -d '\r')")"
  roaming="$(winepath -u "$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')")"
  installed="$local_appdata/Programs/com.corvane.desktop"
  mkdir -p "$roaming/com.corvane.desktop"
  printf '{"inviteCode":"kept"}' >"$roaming/com.corvane.desktop/settings.json"
  timeout 120 wine "$setup" /S || true
  wineserver -w
  for file in corvane.exe WebView2Loader.dll uninstall.exe; do
    [ -f "$installed/$file" ] || { echo "FAILED: $file was not installed"; failed=1; }
  done
  # Over a running copy: the installed program is almost always running. A stand-in with the
  # program's message window runs as corvane.exe from the install folder (so the file is in
  # use); the installer must ask it to quit through that window, or stop that one process when
  # it does not answer, and then write the new program. The bound of every wait below is far
  # beyond what a start under Wine takes.
  probe="$build/tests/wine/instance_probe.exe"
  program="$build/src/platform/windows/corvane.exe"
  copies="$(mktemp -d)"
  start_copy() {  # close|hang
    cp "$probe" "$installed/corvane.exe"
    rm -f "$copies/ready" "$copies/closed"
    wine "$installed/corvane.exe" installed-copy "$1" "$(winepath -w "$copies/ready")" \
      "$(winepath -w "$copies/closed")" &
    copy_pid=$!
    for _ in $(seq 1 300); do [ -f "$copies/ready" ] && break; sleep 0.05; done
    [ -f "$copies/ready" ] || { echo "FAILED: the stand-in copy did not start"; failed=1; }
  }
  for answer in close hang; do
    start_copy "$answer"
    status=0
    timeout 120 wine "$setup" /S || status=$?
    copy_status=0
    wait "$copy_pid" || copy_status=$?
    echo "--- upgrade over a running copy that answers '$answer': setup $status, copy $copy_status"
    if [ "$answer" = close ] && { [ "$copy_status" -ne 0 ] || [ ! -f "$copies/closed" ]; }; then
      echo "FAILED: the installer did not ask the running copy to quit"; failed=1
    fi
    # The hung stand-in gives up by itself after a minute (status 3): an installer that merely
    # waited it out has not stopped it.
    if [ "$answer" = hang ] && [ "$copy_status" -eq 3 ]; then
      echo "FAILED: the installer waited the hung copy out instead of stopping it"; failed=1
    fi
    if ! cmp -s "$installed/corvane.exe" "$program"; then
      echo "FAILED: the upgrade over a running copy did not write the new program"; failed=1
    fi
  done
  if [ -f "$installed/uninstall.exe" ]; then
    # Another program that happens to be called corvane.exe is none of the uninstaller's
    # business (it lives 20 s, so it is started just before).
    mkdir -p "$copies/elsewhere"
    cp "$probe" "$copies/elsewhere/corvane.exe"
    wine "$copies/elsewhere/corvane.exe" hold-hotkey "$(winepath -w "$copies/other.ready")" \
      "$(winepath -w "$copies/other.release")" &
    other_pid=$!
    for _ in $(seq 1 300); do [ -f "$copies/other.ready" ] && break; sleep 0.05; done
    [ -f "$copies/other.ready" ] ||
      { echo "FAILED: the other program called corvane.exe did not start"; failed=1; }
    start_copy close
    # _?= runs the uninstaller in place, so wine waits for it.
    timeout 120 wine "$installed/uninstall.exe" /S "_?=$(winepath -w "$installed")" || true
    copy_status=0
    wait "$copy_pid" || copy_status=$?
    echo "--- uninstall over a running copy: copy $copy_status"
    [ "$copy_status" -eq 0 ] && [ -f "$copies/closed" ] ||
      { echo "FAILED: the uninstaller did not ask the running copy to quit"; failed=1; }
    kill -0 "$other_pid" 2>/dev/null ||
      { echo "FAILED: the uninstaller stopped another program called corvane.exe"; failed=1; }
    touch "$copies/other.release"
    wait "$other_pid" || true
    wineserver -w
    [ ! -f "$installed/corvane.exe" ] || { echo "FAILED: the uninstaller left corvane.exe"; failed=1; }
    [ -f "$roaming/com.corvane.desktop/settings.json" ] ||
      { echo "FAILED: the uninstaller removed the user's settings"; failed=1; }
  fi
  rm -f "$roaming/com.corvane.desktop/settings.json"
  touch "$copies/other.release"
  rm -rf "$copies"
fi

[ "$failed" -eq 0 ] && echo "installer: all passed"
exit "$failed"
