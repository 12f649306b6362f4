#!/usr/bin/env bash
# The downloads in DIST_DIR used as a viewer would (tests/release/dist_test.py),
# against the native build's frames and samples:
#   scripts/test-dist.sh DIST_DIR NATIVE_BUILD WEB_BUILD
# Installs and purges the Debian package, so it needs root.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec python3 "$root/tests/release/dist_test.py" "$@"
