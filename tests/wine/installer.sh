#!/usr/bin/env bash
# The Windows build: cross-compiled with MinGW-w64 (preset windows, build/windows) and run under
# Wine inside a private X display: the Win32 platform tests, every platform-neutral unit test
# that builds for Windows, and corvane-rewrite.exe against the Linux tools/rewrite-stub.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
# CORVANE_WINDOWS_BUILD_DIR: another build folder of the windows preset (development).
build="${CORVANE_WINDOWS_BUILD_DIR:-$root/build/windows}"
linux_build="${CORVANE_BUILD_DIR:-$root/build/linux}"
export WINEPREFIX="$root/build/wine-prefix"
export WINEDEBUG=-all
# No .NET or Gecko in the prefix: nothing here needs them and Wine would ask to download them.
# No debugger either: a crashing test then fails at once instead of waiting in winedbg until
# its time-out.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"

if [ "${1:-}" != --inside-display ]; then
  cmake --preset windows -B "$build" >/dev/null
  # Keep going past a target that does not build, so the rest is still tested; the suite
  # fails at the end all the same.
  build_status=0
  cmake --build "$build" -j "$("$root/scripts/build-jobs")" -- -k 0 || build_status=$?
  cmake --build "$build" --target installer || build_status=$?
  # Preparing a prefix takes about a minute; done once, so no test pays for Wine's first start.
  if [ ! -f "$WINEPREFIX/system.reg" ]; then
    echo "50-windows: preparing the Wine prefix"
    "$root/scripts/with-display" --no-tray -- sh -c 'wineboot -i && wineserver -w'
  fi
  # Bounded so a hung Wine cannot hold the whole test run.
  test_status=0
  timeout --kill-after=10 1200 "$root/scripts/with-display" --no-tray -- "$0" --inside-display ||
    test_status=$?
  if [ "$build_status" -ne 0 ]; then
    echo "50-windows: FAILED: part of the windows build did not build (see the errors above)"
    exit 1
  fi
  exit "$test_status"
fi

failed=0
run() {
  echo "--- $*"
  if ! "$@"; then
    echo "FAILED: $*"
    failed=1
  fi
}

# Every test binary the windows preset built: the shared unit tests, the Windows layer's own and
# those on the real Win32 API.
mapfile -t binaries < <(find "$build/tests/unit" "$build/tests/wine" -name '*_tests.exe' \
  -not -path '*/CMakeFiles/*' | sort)
[ ${#binaries[@]} -gt 0 ] || { echo "50-windows: no test binaries in $build/tests"; exit 1; }
for exe in "${binaries[@]}"; do
  run timeout 600 wine "$exe" --gtest_brief=1
done

# corvane-rewrite.exe streams the stub's answer, just as the Linux build prints it.
cli="$build/src/cli/corvane-rewrite.exe"
stub="$linux_build/tools/rewrite-stub/rewrite-stub"
if [ ! -f "$cli" ] || [ ! -x "$stub" ]; then
  echo "FAILED: needs $cli and $stub (build the linux preset first)"
  failed=1
else
  work="$(mktemp -d)"
  "$stub" --port 0 --code suite-code >"$work/stub.out" 2>"$work/stub.err" &
  stub_pid=$!
  trap 'kill $stub_pid 2>/dev/null; rm -rf "$work"' EXIT
  # The stub prints its port once it listens; 5 s is ample for a local start.
  for _ in $(seq 1 100); do grep -q listening "$work/stub.out" && break; sleep 0.05; done
  port="$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/stub.out")"
  [ -n "$port" ] || { echo "FAILED: rewrite-stub did not start: $(cat "$work/stub.err")"; exit 1; }

  # The invite code lives where the Windows build keeps its settings: %APPDATA%.
  appdata="$(wine cmd /c 'echo %APPDATA%' | tr -d '\r')"
  settings_dir="$(winepath -u "$appdata")/com.corvane.desktop"
  mkdir -p "$settings_dir"
  printf '{"inviteCode":"suite-code"}' >"$settings_dir/settings.json"

  text='내일 회의 자료 좀 보내줘 그리고 일정도 알려줘'
  expected="$(curl -sS -N -X POST -H 'Authorization: Bearer suite-code' \
    -H 'Content-Type: application/json' \
    --data "{\"text\":\"$text\",\"preset\":\"report\",\"note\":null,\"regenerate\":false}" \
    "http://127.0.0.1:$port/api/rewrite")"
  # Windows' text-mode standard output writes a line feed as CR LF.
  actual="$(printf '%s' "$text" | CORVANE_SERVER_URL="http://127.0.0.1:$port" \
    timeout 60 wine "$cli" --preset report | tr -d '\r')" || true
  echo "--- corvane-rewrite.exe against rewrite-stub"
  echo "stub:    $expected"
  echo "program: $actual"
  if [ -z "$expected" ] || [ "$actual" != "$expected" ]; then
    echo "FAILED: corvane-rewrite.exe did not print the stub's answer"
    failed=1
  fi

  # An invite code in Hangul: WinHTTP must send its UTF-8 bytes unchanged, or the stub refuses it.
  hangul_code='초대코드-가나다'
  "$stub" --port 0 --code "$hangul_code" >"$work/stub2.out" 2>"$work/stub2.err" &
  stub2_pid=$!
  trap 'kill $stub_pid $stub2_pid 2>/dev/null; rm -rf "$work"' EXIT
  for _ in $(seq 1 100); do grep -q listening "$work/stub2.out" && break; sleep 0.05; done
  port2="$(sed -n 's/^listening 127\.0\.0\.1:\([0-9]*\)$/\1/p' "$work/stub2.out")"
  printf '{"inviteCode":"%s"}' "$hangul_code" >"$settings_dir/settings.json"
  status=0
  hangul="$(printf '%s' "$text" | CORVANE_SERVER_URL="http://127.0.0.1:$port2" \
    timeout 60 wine "$cli" --preset report 2>"$work/hangul.err" | tr -d '\r')" || status=$?
  echo "--- corvane-rewrite.exe with a Hangul invite code: status $status"
  if [ "$status" -ne 0 ] || [ "$hangul" != "$expected" ]; then
    echo "FAILED: a Hangul invite code must reach the service unchanged: $(cat "$work/hangul.err")"
    failed=1
  fi
  kill "$stub2_pid" 2>/dev/null || true

  printf '{"inviteCode":"wrong-code"}' >"$settings_dir/settings.json"
  status=0
  error="$(printf '%s' "$text" | CORVANE_SERVER_URL="http://127.0.0.1:$port" \
    timeout 60 wine "$cli" --preset report 2>&1 >/dev/null | tr -d '\r')" || status=$?
  echo "--- corvane-rewrite.exe with a wrong invite code: status $status, $error"
  if [ "$status" -ne 1 ] || [[ "$error" != invalid_code:* ]]; then
    echo "FAILED: a refused invite code must end with status 1 and the service's error"
    failed=1
  fi
  rm -f "$settings_dir/settings.json"
fi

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

[ "$failed" -eq 0 ] && echo "50-windows: all passed"
exit "$failed"
