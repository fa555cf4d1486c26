#!/usr/bin/env python3
"""Times vxpack against cp of the same object file, as whole processes.

For each object size: the median wall-time ratio vxpack/cp over pairs run
back to back (with its interquartile range), the user-space instructions
of one run of each under callgrind, the peak resident set of each, and the
heap allocations vxpack makes from main on. Then how vxpack's wall time grows
from 1 B to the largest object, with and without an older group file to
replace. bench/run builds what this needs and calls it; see README,
"Performance".
"""

import argparse
import os
import platform
import random
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

NAME = "bench"
# A second name of the same length, for a 1-byte object beside the largest.
SMALL_NAME = "small"
# The largest object the group file can describe beside a name of n bytes.
LARGEST = 65521 - len(NAME)
SIZES = [("1 B", 1), ("2 KiB", 2048), ("16 KiB", 16384), (f"{LARGEST} B (largest)", LARGEST)]

# What the largest object must reach, vxpack against cp.
WALL_GOAL = 0.6
INSTRUCTION_GOAL = 0.25


def object_bytes(size):
    """A title, its zero byte and reproducible code bytes."""
    if size == 1:
        return b"\0"
    title = b"BENCH\0"
    rest = random.Random(size).randbytes(size - len(title))
    return title + rest


def quantile(values, fraction):
    ordered = sorted(values)
    at = fraction * (len(ordered) - 1)
    low = int(at)
    high = min(low + 1, len(ordered) - 1)
    return ordered[low] + (ordered[high] - ordered[low]) * (at - low)


def describe(ratios):
    """Median and interquartile range of a list of ratios."""
    return (f"{statistics.median(ratios):.2f} "
            f"({quantile(ratios, 0.25):.2f}-{quantile(ratios, 0.75):.2f})")


def run_quietly(argv, cwd):
    """Runs argv in a session of its own, all standard streams on /dev/null."""
    return subprocess.run(argv, cwd=cwd, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL, start_new_session=True, timeout=120).returncode


def instructions(argv, cwd):
    """User-space instructions of one run, counted by callgrind."""
    log = os.path.join(cwd, "callgrind.log")
    status = run_quietly(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          f"--log-file={log}"] + argv, cwd)
    with open(log) as text:
        found = re.search(r"Collected : (\d+)", text.read())
    if status != 0 or not found:
        sys.exit(f"bench: callgrind run of {argv[0]} failed (status {status})")
    return int(found.group(1))


ALLOCATORS = {"malloc", "calloc", "realloc", "reallocarray", "memalign", "aligned_alloc",
              "posix_memalign", "valloc", "operator new(unsigned long)",
              "operator new[](unsigned long)"}


def allocations_in_main(argv, cwd):
    """Calls of the heap allocator made from main on, counted by callgrind.

    Unlike memcheck, callgrind sees the allocator of a statically linked
    binary too; the C runtime's start-up allocations, made before main, are
    left out by collecting only inside main.
    """
    out = os.path.join(cwd, "callgrind.out")
    status = run_quietly(["valgrind", "--tool=callgrind", "--toggle-collect=main",
                          f"--callgrind-out-file={out}", "--log-file=/dev/null"] + argv, cwd)
    if status != 0:
        sys.exit(f"bench: callgrind run of {argv[0]} failed (status {status})")
    names, caller, called, calls = {}, None, None, 0
    with open(out) as profile:
        for line in profile:
            # "fn=(id) name" or "cfn=(id) name" names a function the first
            # time, "(id)" alone stands for it after.
            named = re.match(r"(c?)fn=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
            if named:
                callee, number, name = named.groups()
                if name is not None:
                    names[number] = name
                if callee:
                    called = names.get(number)
                else:
                    caller = names.get(number)
            elif line.startswith("calls=") and called in ALLOCATORS and caller not in ALLOCATORS:
                # operator new's own call of malloc is the same allocation.
                calls += int(line.split("=")[1].split()[0])
    os.unlink(out)
    return calls


def peak_kib(measure, argv, cwd, runs=5):
    results = []
    for _ in range(runs):
        out = subprocess.run([measure, "peak", "--"] + argv, cwd=cwd, check=True,
                             capture_output=True, text=True, timeout=60).stdout
        results.append(int(out))
    return statistics.median(results)


def wall_times(measure, rounds, warmup, first, second, cwd, unlinked=()):
    options = [word for path in unlinked for word in ("--unlink", path)]
    out = subprocess.run([measure, "pairs", str(rounds + warmup)] + options + ["--"] + first
                         + ["--"] + second,
                         cwd=cwd, check=True, capture_output=True, text=True,
                         timeout=600).stdout
    pairs = [tuple(int(word) for word in line.split()) for line in out.splitlines()]
    return pairs[warmup:]


def check_conversion(vxpack, cwd, size):
    """One plain run first: the benchmark times only runs that succeed."""
    status = run_quietly([vxpack, NAME], cwd)
    produced = os.path.getsize(os.path.join(cwd, NAME + ".85g"))
    if status != 0 or produced != 71 + len(NAME) + size:
        sys.exit(f"bench: vxpack failed on a {size}-byte object (status {status})")


def linkage(path):
    out = subprocess.run(["file", "-b", path], capture_output=True, text=True).stdout
    if "statically linked" in out:
        return "statically linked"
    if "dynamically linked" in out:
        return "dynamically linked"
    return out.strip() or "unknown linkage"


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--vxpack", required=True)
    parser.add_argument("--measure", required=True)
    parser.add_argument("--work", help="directory for the object and output files")
    parser.add_argument("--rounds", type=int, default=300, help="timed pairs per size")
    parser.add_argument("--warmup", type=int, default=20, help="untimed pairs first")
    options = parser.parse_args()

    vxpack = os.path.abspath(options.vxpack)
    measure = os.path.abspath(options.measure)
    cp = shutil.which("cp")
    if options.work:
        os.makedirs(options.work, exist_ok=True)
    work = os.path.abspath(tempfile.mkdtemp(prefix="vxpack-bench-", dir=options.work))

    rows = []
    try:
        for label, size in SIZES:
            with open(os.path.join(work, NAME + ".obj"), "wb") as out:
                out.write(object_bytes(size))
            check_conversion(vxpack, work, size)
            ours = [vxpack, NAME]
            theirs = [cp, NAME + ".obj", "copy.obj"]
            print(f"bench: {label} ...", file=sys.stderr)
            pairs = wall_times(measure, options.rounds, options.warmup, ours, theirs, work)
            ratios = [a / b for a, b in pairs]
            rows.append({
                "label": label,
                "ratios": ratios,
                "ours_us": statistics.median(a for a, _ in pairs) / 1000,
                "theirs_us": statistics.median(b for _, b in pairs) / 1000,
                "ours_ir": instructions(ours, work),
                "theirs_ir": instructions(theirs, work),
                "ours_allocations": allocations_in_main(ours, work),
                "ours_kib": peak_kib(measure, ours, work),
                "theirs_kib": peak_kib(measure, theirs, work),
            })
        # Flatness: the largest object against 1 B, interleaved likewise, so
        # that the machine's drift between the sizes above does not count.
        with open(os.path.join(work, SMALL_NAME + ".obj"), "wb") as out:
            out.write(object_bytes(1))
        print("bench: largest against 1 B ...", file=sys.stderr)
        pairs = wall_times(measure, options.rounds, options.warmup, [vxpack, NAME],
                           [vxpack, SMALL_NAME], work)
        flatness = [a / b for a, b in pairs]
        # The same with no older group file to replace.
        pairs = wall_times(measure, options.rounds, options.warmup, [vxpack, NAME],
                           [vxpack, SMALL_NAME], work, [NAME + ".85g", SMALL_NAME + ".85g"])
        fresh_flatness = [a / b for a, b in pairs]
    finally:
        shutil.rmtree(work, ignore_errors=True)

    cp_version = subprocess.run([cp, "--version"], capture_output=True,
                                text=True).stdout.splitlines()[0]
    print(f"vxpack: {linkage(vxpack)}; cp: {cp_version}, {linkage(cp)}")
    load = os.getloadavg()[0]
    print(f"machine: {platform.machine()}, {os.cpu_count()} CPUs, Linux {platform.release()}, "
          f"load average {load:.1f}; {options.rounds} pairs per size after "
          f"{options.warmup} untimed")
    print()
    print("| object | wall vxpack/cp, median (IQR) | vxpack wall | cp wall "
          "| vxpack instructions | cp instructions | ratio | vxpack peak RSS | cp peak RSS |")
    print("|---|---|---|---|---|---|---|---|---|")
    for row in rows:
        print(f"| {row['label']} | {describe(row['ratios'])} "
              f"| {row['ours_us']:.0f} us | {row['theirs_us']:.0f} us "
              f"| {row['ours_ir']:,} | {row['theirs_ir']:,} | {row['ours_ir'] / row['theirs_ir']:.3f} "
              f"| {row['ours_kib']:.0f} KiB | {row['theirs_kib']:.0f} KiB |")

    largest, smallest = rows[-1], rows[0]
    print()
    print(f"largest object: wall {statistics.median(largest['ratios']):.2f}x cp "
          f"(goal <= {WALL_GOAL}), "
          f"instructions {largest['ours_ir'] / largest['theirs_ir']:.3f}x cp "
          f"(goal <= {INSTRUCTION_GOAL}), peak RSS {largest['ours_kib']:.0f} KiB "
          f"against cp's {largest['theirs_kib']:.0f} KiB (goal: below)")
    print("heap allocations from main on (callgrind): "
          + ", ".join(f"{row['label']}: {row['ours_allocations']}" for row in rows))
    print("flatness, vxpack's wall time on the largest object against 1 B: median "
          f"{describe(flatness)} replacing an older group file, "
          f"{describe(fresh_flatness)} making a new one; instructions "
          f"{largest['ours_ir'] / smallest['ours_ir']:.2f}x")


if __name__ == "__main__":
    main()
