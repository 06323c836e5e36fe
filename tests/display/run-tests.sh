#!/usr/bin/env bash
# Runs the real-display tests of the desktop program; call inside scripts/with-display.
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")"
exec python3 -m unittest -v test_shell "$@"
