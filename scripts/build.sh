#!/usr/bin/env bash
# Configures (once) and builds the whole tree as 32-bit x86 into build/ (or $BUILD_DIR).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
# ccache, where installed, keeps rebuilds after a merge short; TAVRI_CCACHE=0 turns it off.
launcher=()
if [ "${TAVRI_CCACHE:-1}" != 0 ] && command -v ccache >/dev/null; then
  launcher=(-DCMAKE_C_COMPILER_LAUNCHER=ccache -DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
fi
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386-linux-gnu.cmake" \
    -DTAVRI_WERROR=ON "${launcher[@]}" "$@"
fi
cmake --build "$build" -j "${TAVRI_JOBS:-$(nproc)}"
