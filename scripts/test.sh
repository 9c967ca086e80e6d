#!/usr/bin/env bash
# Sets up the machine, builds everything and runs every test.
# GUI and OpenGL tests share one virtual X display for the whole run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
"$root/scripts/setup.sh"
"$root/scripts/build.sh"
cd "$build"
export LC_CTYPE=C.UTF-8 GDK_BACKEND=x11
# A display number of its own, so that runs started side by side never share (or lose) one X server.
exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1024x768x24" \
  ctest --output-on-failure -j "${TAVRI_JOBS:-$(nproc)}" --timeout 600 "$@"
