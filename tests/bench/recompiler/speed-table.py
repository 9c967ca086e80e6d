#!/usr/bin/env python3
"""The recompilers' speed table: the EE interpreter, the EE recompiler (cold and warm) and a MIPS user-mode
emulator (qemu-mipsel) on one integer kernel, in guest instructions per second, and the IOP's two engines on
their loop. Each EE figure is a slope between two repeat counts of the kernel, which cancels start-up (and, for
the emulator, its process start and first translation). Times are CPU times (the benchmark's core thread, the
emulator's process), so that a loaded host does not skew the ratios, and each is the best of three runs on both
sides. Exits 1 when the warm EE recompiler is below 15 times the interpreter or not faster than the emulator, 2 when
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

LOW, HIGH = 650, 1300  # the kernel's repeat counts (RecompilerBench.cpp registers both)


REPEATS = 3  # each time is the best of this many runs, on both sides, so that both take the same statistic


def run_benchmark(program, pattern, repetitions=1):
    out = subprocess.run([program, "--benchmark_filter=" + pattern, "--benchmark_format=json",
                          "--benchmark_min_time=1", "--benchmark_repetitions=%d" % repetitions],
                         check=True, capture_output=True, text=True).stdout
    return [b for b in json.loads(out)["benchmarks"] if b.get("run_type", "iteration") == "iteration"]


def ee_rows(build):
    program = os.path.join(build, "tests/bench/recompiler/recompiler_bench")
    rows = {}
    checksum = None
    for bench in run_benchmark(program, "BM_Ee", REPEATS):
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
        (t1, i1), (t2, i2) = points[LOW], points[HIGH]
        slopes[name] = (i2 - i1) / (t2 - t1)
    return slopes, rows, checksum


def qemu_slope(qemu, kernel, instructions):
    def timed(n):
        best = None
        for _ in range(REPEATS):
            before = resource.getrusage(resource.RUSAGE_CHILDREN)
            out = subprocess.run([qemu, kernel, str(n)], check=True, capture_output=True, text=True).stdout
            after = resource.getrusage(resource.RUSAGE_CHILDREN)
            elapsed = (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)
            best = elapsed if best is None else min(best, elapsed)
        return best, out.strip()
    (t1, sum1), (t2, sum2) = timed(LOW), timed(HIGH)
    return (instructions[HIGH] - instructions[LOW]) / (t2 - t1), {LOW: sum1, HIGH: sum2}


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

    slopes, rows, sums = ee_rows(args.build)
    instructions = {n: rows["BM_EeInterpreter"][n][1] for n in (LOW, HIGH)}
    qemu = shutil.which(args.qemu)
    kernel = os.path.join(args.build, "tests/bench/recompiler/kernel/kernel")
    if not qemu:
        print("%s not found (scripts/setup.sh installs qemu-user)" % args.qemu, file=sys.stderr)
        return 2
    qemu_ips, qemu_sums = qemu_slope(qemu, kernel, instructions)
    for n in (LOW, HIGH):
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
    print("kernel: %d and %d guest instructions (n = %d, %d), %s" % (instructions[LOW], instructions[HIGH], LOW,
                                                                      HIGH, sums[HIGH]))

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
