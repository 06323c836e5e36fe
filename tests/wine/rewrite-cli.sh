#!/usr/bin/env bash
# corvane-rewrite.exe under Wine against the Linux tools/rewrite-stub: it prints the service's
# answer as the Linux build does, sends a Hangul invite code unchanged and ends a refused one
# with status 1. Needs the windows and linux builds and a display (scripts/with-display).
set -euo pipefail
. "$(dirname "${BASH_SOURCE[0]}")/wine-env.sh"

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

[ "$failed" -eq 0 ] && echo "rewrite-cli: all passed"
exit "$failed"
