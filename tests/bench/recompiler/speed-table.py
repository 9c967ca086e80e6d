#!/usr/bin/env python3
"""The recompilers' speed table: the EE interpreter, the EE recompiler (cold and warm) and a MIPS user-mode
emulator (qemu-mipsel) on one integer kernel, in guest instructions per second, and the IOP's two engines on
their loop. Each EE figure is a slope between two repeat counts of the kernel, which cancels start-up (and, for
the emulator, its process start and first translation). Times are CPU times (the benchmark's core thread, the
emulator's process), so that a loaded host does not skew the ratios, and each is the best of the same number of
single runs on both sides (one process run of the emulator, one run of the kernel in the benchmark). Exits 1 when the warm EE recompiler is below 15 times the interpreter or not faster than the emulator, 2 when
something could not be measured.

    tests/bench/recompiler/speed-table.py [--build build] [--qemu qemu-mipsel]
"""
import argparse
import json
import os
import resource
import shutil
import subprocess
import sys

# The kernel's repeat counts of each slope (RecompilerBench.cpp registers them). The recompilers and the emulator
# take a long span, so that the few milliseconds a single run may lose on a busy host move their slopes little
# (at 650 and 1300 the emulator's two runs differ by only about 16 ms); the interpreter, forty times slower,
# needs no more than a short one.
INTERPRETER_N = (650, 1300)
RECOMPILER_N = (1300, 5200)


# Each time is the best of this many single runs, on both sides, so that both take the same statistic: a
# repetition of our benchmark is one iteration (one kernel run), as a run of the emulator is one process.
REPEATS = 7


def run_benchmark(program, pattern, repetitions=1, single=False):
    # A minimum time below one run's makes each repetition a single iteration.
    min_time = "0.000001" if single else "1"
    out = subprocess.run([program, "--benchmark_filter=" + pattern, "--benchmark_format=json",
                          "--benchmark_min_time=" + min_time, "--benchmark_repetitions=%d" % repetitions],
                         check=True, capture_output=True, text=True).stdout
    return [b for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]


def ee_rows(build):
    program = os.path.join(build, "tests/bench/recompiler/recompiler_bench")
    rows = {}
    checksum = None
    for bench in run_benchmark(program, "BM_Ee", REPEATS, single=True):
        if bench.get("error_occurred"):
            sys.exit("%s: %s" % (bench["name"], bench.get("error_message")))
        name, n = bench["name"].split("/")[0], int(bench["name"].split("/")[1])
        seconds = bench["real_time"] / 1000.0  # milliseconds per iteration
        best = rows.setdefault(name, {}).get(n)
        if best is None or seconds < best[0]:
            rows[name][n] = (seconds, bench["guest_instructions"])
        checksum = checksum or {}
        checksum.setdefault(n, bench.get("label", ""))
    slopes = {}
    for name, points in rows.items():
        low, high = INTERPRETER_N if name == "BM_EeInterpreter" else RECOMPILER_N
        (t1, i1), (t2, i2) = points[low], points[high]
        slopes[name] = (i2 - i1) / (t2 - t1)
    return slopes, rows, checksum


def qemu_times(qemu, kernel, runs, times):
    """Adds `runs` process runs of the emulator for each repeat count to times (n -> (CPU seconds list, output))."""
    for n in RECOMPILER_N:
        for _ in range(runs):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            out = subprocess.run([qemu, kernel, str(n)], check=True, capture_output=True, text=True).stdout
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            elapsed = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            times.setdefault(n, ([], out.strip()))[0].append(elapsed)


def qemu_slope(times, instructions):
    low, high = RECOMPILER_N
    t1, t2 = min(times[low][0]), min(times[high][0])
    return (instructions[high] - instructions[low]) / (t2 - t1), {n: times[n][1] for n in RECOMPILER_N}


def iop_row(build):
    program = os.path.join(build, "tests/bench/iop/iop_bench")
    bench = run_benchmark(program, "IopRecompilerOverInterpreter")[0]
    return (bench["interpreter instructions/s"], bench["recompiler instructions/s"],
            bench["recompiler/interpreter"])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--qemu", default="qemu-mipsel")
    args = parser.parse_args()

    qemu = shutil.which(args.qemu)
    kernel = os.path.join(args.build, "tests/bench/recompiler/kernel/kernel")
    if not qemu:
        print("%s not found (scripts/setup.sh installs qemu-user)" % args.qemu, file=sys.stderr)
        return 2
    # The emulator's runs are split round our engines' so that both sides see the host's load over the same span.
    times = {}
    qemu_times(qemu, kernel, REPEATS // 2, times)
    slopes, rows, sums = ee_rows(args.build)
    qemu_times(qemu, kernel, REPEATS - REPEATS // 2, times)
    instructions = {n: rows["BM_EeRecompilerWarm"][n][1] for n in RECOMPILER_N}
    qemu_ips, qemu_sums = qemu_slope(times, instructions)
    for n in RECOMPILER_N:
        if sums[n] != "checksum " + qemu_sums[n]:
            print("checksums differ for n = %d: %s, qemu %s" % (n, sums[n], qemu_sums[n]), file=sys.stderr)
            return 2
    iop_interp, iop_rec, iop_ratio = iop_row(args.build)

    interp = slopes["BM_EeInterpreter"]
    warm = slopes["BM_EeRecompilerWarm"]
    cold = slopes["BM_EeRecompilerCold"]
    print("%-26s %16s %12s %12s" % ("engine", "instructions/s", "/ interp.", "/ qemu"))
    for name, ips in (("EE interpreter", interp), ("EE recompiler, cold", cold), ("EE recompiler, warm", warm),
                      ("qemu-mipsel", qemu_ips)):
        print("%-26s %16.0f %12.2f %12.2f" % (name, ips, ips / interp, ips / qemu_ips))
    print("%-26s %16.0f" % ("IOP interpreter", iop_interp))
    print("%-26s %16.0f %12.2f" % ("IOP recompiler", iop_rec, iop_ratio))
    low, high = RECOMPILER_N
    print("kernel: %d and %d guest instructions (n = %d, %d; the interpreter's slope n = %d, %d), %s"
          % (instructions[low], instructions[high], low, high, INTERPRETER_N[0], INTERPRETER_N[1], sums[high]))

    failed = False
    if warm < 15 * interp:
        print("FAIL: the warm EE recompiler is %.1f times the interpreter (at least 15 wanted)" % (warm / interp))
        failed = True
    if warm <= qemu_ips:
        print("FAIL: the warm EE recompiler is not faster than qemu-mipsel (%.2f of it)" % (warm / qemu_ips))
        failed = True
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
