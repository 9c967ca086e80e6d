#!/usr/bin/env bash
# Sets up the machine, builds everything and starts Tavri.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
if [ -x "$build/tavri/Tavri" ]; then
  exec "$build/tavri/Tavri" "$@"
fi
echo "The Tavri program itself is not built yet: so far the tree holds its libraries and their tests." >&2
echo "Run scripts/test.sh to build and run the tests." >&2
exit 1
