#!/usr/bin/env bash
# Runs one fuzz target with libFuzzer for a number of seconds:  scripts/fuzz.sh TARGET SECONDS [libFuzzer options]
# TARGET is a folder of tests/fuzz (elf, bios, systemcnf, ini, lines, ...). The first run configures build-fuzz/
# with clang, AddressSanitizer, UndefinedBehaviorSanitizer and libFuzzer. The run starts from a copy of the
# committed seed corpus and the reproducers (build-fuzz/corpus/TARGET keeps what it finds, the tree is not
# touched); a finding is written to build-fuzz/findings/TARGET and the script fails. TAVRI_JOBS caps the build's
# parallel jobs, as in build.sh.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
if [ $# -lt 2 ]; then
  echo "usage: $0 TARGET SECONDS [libFuzzer options]" >&2
  echo "targets: $(cd "$root/tests/fuzz" && ls -d */ | tr -d / | tr '\n' ' ')" >&2
  exit 2
fi
target=$1 seconds=$2; shift 2
src=$root/tests/fuzz/$target
[ -d "$src/corpus" ] || { echo "$0: no fuzz target '$target' (tests/fuzz/$target/corpus missing)" >&2; exit 2; }
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
if [ ! -f "$build/CMakeCache.txt" ]; then
  cmake -S "$root" -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE="$root/cmake/i386-linux-gnu-clang.cmake" \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo -DENABLE_SANITIZERS=ON -DTAVRI_FUZZ=ON -DTAVRI_BUILD_BENCHMARKS=OFF
fi
cmake --build "$build" -j "${TAVRI_JOBS:-$(nproc)}" --target "fuzz_$target"
corpus=$build/corpus/$target findings=$build/findings/$target
mkdir -p "$corpus" "$findings"
cp -n "$src"/corpus/* "$corpus"/ 2>/dev/null || true
[ -d "$src/reproducers" ] && cp -n "$src"/reproducers/* "$corpus"/ 2>/dev/null || true
export LC_CTYPE=C.UTF-8
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=1}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
export LSAN_OPTIONS=${LSAN_OPTIONS:-suppressions=$root/scripts/lsan.supp:print_suppressions=0}
cd "$findings"
exec "$build/tests/fuzz/$target/fuzz_$target" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=1536 \
  -artifact_prefix="$findings/" -print_final_stats=1 "$@" "$corpus"
