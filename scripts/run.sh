#!/usr/bin/env bash
# Sets up the machine, builds everything and starts Tavri with the given arguments (see README.md).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
exec "$build/tavri/Tavri" "$@"
