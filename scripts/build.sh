#!/usr/bin/env bash
# Configures (once) and builds the whole tree as 32-bit x86 into build/ (or $BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386-linux-gnu.cmake" \
    -DTAVRI_WERROR=ON "$@"
fi
cmake --build "$build" -j "${TAVRI_JOBS:-$(nproc)}"
