#!/usr/bin/env bash
# The Debian package as a user gets it: built by CPack, checked by lintian (no errors), installed
# with apt-get, the main road driven against the installed program found on PATH, then removed
# with apt-get, and nothing of it may be left behind.
set -euo pipefail
export PYTHONDONTWRITEBYTECODE=1   # no __pycache__ left in the tree
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
export CORVANE_BUILD_DIR="${CORVANE_BUILD_DIR:-$root/build/linux}"
sudo_cmd=()
[ "$(id -u)" -eq 0 ] || sudo_cmd=(sudo)
export DEBIAN_FRONTEND=noninteractive

echo "== building the package"
cmake --build "$CORVANE_BUILD_DIR" --target package
version="$(sed -n 's/^project(corvane VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
deb="$CORVANE_BUILD_DIR/corvane_${version}_$(dpkg --print-architecture).deb"
[ -f "$deb" ] || { echo "70-package: $deb was not made" >&2; exit 1; }
dpkg-deb --field "$deb" Package Version Depends

echo "== lintian"
lintian --fail-on error --tag-display-limit 0 "$deb"

if dpkg-query -W -f='${Status}' corvane 2>/dev/null | grep -q 'install ok installed'; then
  echo "70-package: corvane is installed already; this suite installs and removes its own" >&2
  exit 1
fi
removed=0
remove() {
  [ "$removed" = 1 ] && return
  removed=1
  "${sudo_cmd[@]}" apt-get remove -y -qq corvane >/dev/null
}
trap remove EXIT

echo "== apt-get install"
"${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "$deb" >/dev/null
files="$(mktemp)"
dpkg -L corvane >"$files"
for wanted in /usr/bin/corvane /usr/bin/corvane-pages \
              /usr/share/applications/com.corvane.desktop.desktop \
              /usr/share/doc/corvane/copyright /usr/share/doc/corvane/changelog.gz; do
  grep -qx "$wanted" "$files" || { echo "70-package: the package lacks $wanted" >&2; exit 1; }
done
for size in 16 24 32 48 64 128 256; do
  grep -qx "/usr/share/icons/hicolor/${size}x${size}/apps/com.corvane.desktop.png" "$files" ||
    { echo "70-package: the package lacks the ${size} px icon" >&2; exit 1; }
done
[ "$(command -v corvane)" = /usr/bin/corvane ] ||
  { echo "70-package: corvane on PATH is $(command -v corvane), not the installed one" >&2; exit 1; }

echo "== the main road with the installed program"
(cd "$root/tests/e2e" && CORVANE_FROM_PATH=1 timeout --kill-after=10 300 \
  "$root/scripts/with-display" --size 1280x800 -- /usr/bin/python3 -m unittest -v \
  test_flows.Flows.test_main_road_replaces_the_selection_and_keeps_the_earlier_clipboard)

echo "== apt-get remove"
remove
status="$(dpkg-query -W -f='${db:Status-Abbrev}' corvane 2>/dev/null || true)"
case "$status" in
  ''|un*|pn*) ;;
  *) echo "70-package: after removal dpkg still lists corvane as '$status'" >&2; exit 1 ;;
esac
left=()
while IFS= read -r path; do
  [ -d "$path" ] && continue   # folders shared with other packages stay
  [ -e "$path" ] && left+=("$path")
done <"$files"
rm -f "$files"
((${#left[@]} == 0)) || { echo "70-package: left behind: ${left[*]}" >&2; exit 1; }
echo "70-package: ok"
