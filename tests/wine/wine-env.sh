# The Wine settings every test of the Windows build runs with; sourced by those tests, and the
# same as the windows test preset's.
# CORVANE_WINDOWS_BUILD_DIR: another build folder of the windows preset (development).
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build="${CORVANE_WINDOWS_BUILD_DIR:-$root/build/windows}"
linux_build="${CORVANE_BUILD_DIR:-$root/build/linux}"
export WINEPREFIX="${WINEPREFIX:-$root/build/wine-prefix}"
export WINEDEBUG=-all
# No .NET or Gecko in the prefix: nothing here needs them and Wine would ask to download them.
# No debugger either: a crashing test then fails at once instead of waiting in winedbg until
# its time-out.
export WINEDLLOVERRIDES="mscoree,mshtml=;winedbg.exe=d"
failed=0
