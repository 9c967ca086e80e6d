#!/usr/bin/env bash
# Builds everything with AddressSanitizer and UndefinedBehaviorSanitizer into build-sanitizers/
# (or $BUILD_DIR) and runs every test there, under one virtual X display.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
export BUILD_DIR=${BUILD_DIR:-$root/build-sanitizers}
"$root/scripts/setup.sh"
"$root/scripts/build.sh" -DENABLE_SANITIZERS=ON -DTAVRI_BUILD_BENCHMARKS=OFF
cd "$BUILD_DIR"
export LC_CTYPE=C.UTF-8 GDK_BACKEND=x11
# GTK, fontconfig and Mesa keep allocations until exit; those are theirs, not leaks of ours.
export LSAN_OPTIONS="suppressions=$root/scripts/lsan.supp:print_suppressions=0"
export ASAN_OPTIONS="detect_leaks=1:abort_on_error=0"
export UBSAN_OPTIONS="print_stacktrace=1:halt_on_error=1"
# A display number of its own, so that runs started side by side never share (or lose) one X server.
exec xvfb-run -a -n $((100 + $$ % 800)) -s "-screen 0 1024x768x24" \
  ctest --output-on-failure -j "${TAVRI_JOBS:-$(nproc)}" --timeout 900 "$@"
