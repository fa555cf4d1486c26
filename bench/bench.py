#!/usr/bin/env python3
"""Times vxpack against cp of the same object file, and vxinfo against cat.

vxpack: for each object size, and for the largest as an Intel HEX text as
binutils' objcopy writes it, the median wall-time ratio vxpack/cp over
pairs run back to back (with its interquartile range), the same against a
durable peer, dd with conv=fsync, which flushes its copy to the disk before
it ends as vxpack does, the user-space instructions of one run of each under
callgrind, the peak resident set of each, and the heap allocations vxpack
makes from main on. Then how vxpack's wall time grows from 1 B to the
largest object, with and without an older group file to replace.

vxinfo: an archive of 1,000 mixed files checked in one vxinfo process
against cat of the same files to /dev/null, likewise in pairs; the
instructions, the heap allocations from main on, and the peak resident set
for 1, 10 and 1,000 files. bench/run builds what this needs and calls it;
see HACKING.md, "Performance".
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
# Objects given as Intel HEX text (objcopy -I binary -O ihex), by image size.
INTEL_HEX_SIZES = [(f"{LARGEST} B (largest) as Intel HEX", LARGEST)]

# What the largest object must reach: in wall time against the durable
# peer, which flushes its copy to the disk as vxpack flushes the group file
# (cp flushes nothing, so its wall time is no goal); in instructions
# against cp.
DURABLE_WALL_GOAL = 1.0
INSTRUCTION_GOAL = 0.25
# What checking the archive must reach, vxinfo against cat.
ARCHIVE_FILES = 1000
ARCHIVE_WALL_GOAL = 2.0


def word(value):
    return bytes([value & 0xFF, value >> 8 & 0xFF])


def link_file(entries, signature=b"**TI85**\x1a\x0c\x00", comment=b"bench"):
    """A link file of (name, type, data) entries, lengths and checksum right."""
    data = b"".join(word(len(name) + 4) + word(len(body)) + bytes([kind, len(name)]) + name
                    + word(len(body)) + body for name, kind, body in entries)
    return signature + comment.ljust(42, b"\0") + word(len(data)) + data + word(sum(data) & 0xFFFF)


def shell_program(object_bytes, flag):
    title = object_bytes.index(0)
    content = (b"\0" + bytes([flag, title]) + object_bytes
               + bytes([(title + sum(object_bytes)) & 0xFF]))
    return word(len(content)) + content


def archive(directory, count):
    """`count` mixed files, reproducibly: half of them group files as vxpack
    writes them (objects from 1 byte to 64 KiB, spread evenly on a log
    scale), a fifth files of several variables, and a tenth each damaged
    copies, other calculators' files and files that are no link file."""
    rng = random.Random(85)
    os.makedirs(directory, exist_ok=True)
    names = []
    for number in range(count):
        kind = number % 10
        name = f"p{number:04d}"
        if kind < 5 or kind == 7:
            size = min(65500, int(2 ** rng.uniform(0, 16)))
            if size < len(b"BENCH") + 2:
                size = 1
            body = object_bytes(size)
            data = link_file([(name.encode(), 0x0C, shell_program(body, rng.choice([0xFD, 0xDD, 0x66])))])
            if kind == 7:  # damaged: a byte changed, or the end lost
                data = bytearray(data)
                if rng.random() < 0.5:
                    data[rng.randrange(55, len(data))] ^= 0x10
                else:
                    data = data[:rng.randrange(8, len(data))]
                data = bytes(data)
        elif kind < 7:
            entries = []
            for index in range(rng.randint(2, 12)):
                choice = rng.randrange(3)
                entry_name = f"v{index}".encode()
                if choice == 0:
                    entries.append((entry_name, 0x00, rng.randbytes(10)))
                elif choice == 1:
                    text = rng.randbytes(rng.randint(0, 400))
                    entries.append((entry_name, 0x0C, word(len(text)) + text))
                else:
                    code = rng.randbytes(rng.randint(1, 2000))
                    entries.append((entry_name, 0x12, word(len(code)) + code))
            data = link_file(entries)
        elif kind == 8:
            data = b"**TI86**\x1a\x0a\x00" + rng.randbytes(rng.randint(60, 3000))
        else:
            data = rng.randbytes(rng.randint(0, 3000))
        path = os.path.join(directory, name + ".85g")
        with open(path, "wb") as out:
            out.write(data)
        names.append(os.path.join("archive", name + ".85g"))
    return names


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


def instructions(argv, cwd, expected_status=0):
    """User-space instructions of one run, counted by callgrind."""
    log = os.path.join(cwd, "callgrind.log")
    status = run_quietly(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null",
                          f"--log-file={log}"] + argv, cwd)
    with open(log) as text:
        found = re.search(r"Collected : (\d+)", text.read())
    if status != expected_status or not found:
        sys.exit(f"bench: callgrind run of {argv[0]} failed (status {status})")
    return int(found.group(1))


ALLOCATORS = {"malloc", "calloc", "realloc", "reallocarray", "memalign", "aligned_alloc",
              "posix_memalign", "valloc", "operator new(unsigned long)",
              "operator new[](unsigned long)"}


def allocations_in_main(argv, cwd, expected_status=0):
    """Calls of the heap allocator made from main on, counted by callgrind.

    Unlike memcheck, callgrind sees the allocator of a statically linked
    binary too; the C runtime's start-up allocations, made before main, are
    left out by collecting only inside main.
    """
    out = os.path.join(cwd, "callgrind.out")
    status = run_quietly(["valgrind", "--tool=callgrind", "--toggle-collect=main",
                          f"--callgrind-out-file={out}", "--log-file=/dev/null"] + argv, cwd)
    if status != expected_status:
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


def peak_kib(measure, argv, cwd, runs=5, status=0):
    results = []
    for _ in range(runs):
        out = subprocess.run([measure, "peak", "--status", str(status), "--"] + argv, cwd=cwd, check=True,
                             capture_output=True, text=True, timeout=60).stdout
        results.append(int(out))
    return statistics.median(results)


def wall_times(measure, rounds, warmup, first, second, cwd, unlinked=(), first_status=0):
    options = [word for path in unlinked for word in ("--unlink", path)]
    options += ["--status", str(first_status)]
    out = subprocess.run([measure, "pairs", str(rounds + warmup)] + options + ["--"] + first
                         + ["--"] + second,
                         cwd=cwd, check=True, capture_output=True, text=True,
                         timeout=600).stdout
    pairs = [tuple(int(word) for word in line.split()) for line in out.splitlines()]
    return pairs[warmup:]


def write_object(cwd, size, intel_hex):
    """NAME.obj of `size` bytes, or an Intel HEX text of it; its file size."""
    path = os.path.join(cwd, NAME + ".obj")
    if not intel_hex:
        with open(path, "wb") as out:
            out.write(object_bytes(size))
        return size
    raw = os.path.join(cwd, "raw.bin")
    with open(raw, "wb") as out:
        out.write(object_bytes(size))
    subprocess.run(["objcopy", "-I", "binary", "-O", "ihex", raw, path], check=True)
    os.unlink(raw)
    return os.path.getsize(path)


def check_conversion(vxpack, cwd, size):
    """One plain run first: the benchmark times only runs that succeed."""
    status = run_quietly([vxpack, NAME], cwd)
    produced = os.path.getsize(os.path.join(cwd, NAME + ".85g"))
    if status != 0 or produced != 71 + len(NAME) + size:
        sys.exit(f"bench: vxpack failed on a {size}-byte object (status {status})")


def file_system_of(path):
    """The type of the file system `path` is on, as df names it."""
    out = subprocess.run(["df", "--output=fstype", path], capture_output=True, text=True).stdout
    lines = out.split()
    return lines[-1] if len(lines) > 1 else "unknown"


def machine_line(options):
    """The machine and its load, which every wall time depends on."""
    return (f"machine: {platform.machine()}, {os.cpu_count()} CPUs, Linux {platform.release()}, "
            f"load average {os.getloadavg()[0]:.1f}; {options.rounds} pairs per size after "
            f"{options.warmup} untimed")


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
    parser.add_argument("--vxinfo", required=True)
    parser.add_argument("--measure", required=True)
    parser.add_argument("--part", choices=["all", "vxpack", "vxinfo"], default="all",
                        help="which program to time")
    parser.add_argument("--against", metavar="VXPACK",
                        help="only time vxpack against this other build of it, on 1 B and on "
                        "the largest object (such as a build without the flushes, to see "
                        "what they cost)")
    parser.add_argument("--work", help="directory for the object and output files")
    parser.add_argument("--rounds", type=int, default=300, help="timed pairs per size")
    parser.add_argument("--warmup", type=int, default=20, help="untimed pairs first")
    options = parser.parse_args()

    vxpack = os.path.abspath(options.vxpack)
    measure = os.path.abspath(options.measure)
    cp = shutil.which("cp")
    dd = shutil.which("dd")
    if options.work:
        os.makedirs(options.work, exist_ok=True)
    work = os.path.abspath(tempfile.mkdtemp(prefix="vxpack-bench-", dir=options.work))
    work_parent = os.path.dirname(work)

    rows = []
    try:
        if options.against:
            bench_against(vxpack, os.path.abspath(options.against), measure, work, options)
            return
        if options.part in ("all", "vxinfo"):
            archive_results = bench_archive(os.path.abspath(options.vxinfo), measure, work, options)
        if options.part == "vxinfo":
            print(machine_line(options))
            print()
            report_archive(archive_results)
            return
        objects = [(label, size, False) for label, size in SIZES]
        objects += [(label, size, True) for label, size in INTEL_HEX_SIZES]
        for label, size, intel_hex in objects:
            file_size = write_object(work, size, intel_hex)
            check_conversion(vxpack, work, size)
            ours = [vxpack, NAME]
            theirs = [cp, NAME + ".obj", "copy.obj"]
            durable = [dd, f"if={NAME}.obj", "of=copy.obj", "conv=fsync", "status=none"]
            print(f"bench: {label} ...", file=sys.stderr)
            pairs = wall_times(measure, options.rounds, options.warmup, ours, theirs, work)
            durable_pairs = wall_times(measure, options.rounds, options.warmup, ours, durable,
                                       work)
            rows.append({
                "label": label if not intel_hex else f"{label} ({file_size:,} B text)",
                "intel_hex": intel_hex,
                "file_bytes": file_size,
                "ratios": [a / b for a, b in pairs],
                "durable_ratios": [a / b for a, b in durable_pairs],
                "ours_us": statistics.median(a for a, _ in pairs) / 1000,
                "theirs_us": statistics.median(b for _, b in pairs) / 1000,
                "durable_us": statistics.median(b for _, b in durable_pairs) / 1000,
                "ours_ir": instructions(ours, work),
                "theirs_ir": instructions(theirs, work),
                "ours_allocations": allocations_in_main(ours, work),
                "ours_kib": peak_kib(measure, ours, work),
                "theirs_kib": peak_kib(measure, theirs, work),
            })
        # Flatness: the largest object against 1 B, interleaved likewise, so
        # that the machine's drift between the sizes above does not count.
        write_object(work, LARGEST, False)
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
    dd_version = subprocess.run([dd, "--version"], capture_output=True,
                                text=True).stdout.splitlines()[0]
    print(f"vxpack: {linkage(vxpack)}; cp: {cp_version}, {linkage(cp)}; "
          f"dd: {dd_version}, {linkage(dd)}")
    print(f"file system of the work directory: {file_system_of(work_parent)}")
    print(machine_line(options))
    print()
    print("| object | wall vxpack/cp, median (IQR) | wall vxpack/dd conv=fsync, median (IQR) "
          "| vxpack wall | cp wall | dd conv=fsync wall "
          "| vxpack instructions | cp instructions | ratio | vxpack peak RSS | cp peak RSS |")
    print("|---|---|---|---|---|---|---|---|---|---|---|")
    for row in rows:
        print(f"| {row['label']} | {describe(row['ratios'])} | {describe(row['durable_ratios'])} "
              f"| {row['ours_us']:.0f} us | {row['theirs_us']:.0f} us | {row['durable_us']:.0f} us "
              f"| {row['ours_ir']:,} | {row['theirs_ir']:,} | {row['ours_ir'] / row['theirs_ir']:.3f} "
              f"| {row['ours_kib']:.0f} KiB | {row['theirs_kib']:.0f} KiB |")

    raw_rows = [row for row in rows if not row["intel_hex"]]
    largest, smallest = raw_rows[-1], raw_rows[0]
    print()
    print(f"largest object: wall {statistics.median(largest['ratios']):.2f}x cp, "
          f"{statistics.median(largest['durable_ratios']):.2f}x dd conv=fsync "
          f"(goal <= {DURABLE_WALL_GOAL}), "
          f"instructions {largest['ours_ir'] / largest['theirs_ir']:.3f}x cp "
          f"(goal <= {INSTRUCTION_GOAL}), peak RSS {largest['ours_kib']:.0f} KiB "
          f"against cp's {largest['theirs_kib']:.0f} KiB (goal: below)")
    for row in rows:
        if row["intel_hex"]:
            print(f"{row['label']}: wall {statistics.median(row['ratios']):.2f}x cp of the text, "
                  f"{statistics.median(row['durable_ratios']):.2f}x dd conv=fsync, "
                  f"{row['ours_ir'] / largest['ours_ir']:.2f}x the instructions "
                  f"({row['ours_ir'] / row['file_bytes']:.1f} per byte of text) and "
                  f"{row['ours_kib'] - largest['ours_kib']:+.0f} KiB of the peak RSS of its raw "
                  "image")
    print("heap allocations from main on (callgrind): "
          + ", ".join(f"{row['label']}: {row['ours_allocations']}" for row in rows))
    print("flatness, vxpack's wall time on the largest object against 1 B: median "
          f"{describe(flatness)} replacing an older group file, "
          f"{describe(fresh_flatness)} making a new one; instructions "
          f"{largest['ours_ir'] / smallest['ours_ir']:.2f}x")
    if options.part == "all":
        print()
        report_archive(archive_results)


def bench_against(vxpack, other, measure, work, options):
    """vxpack against another build of it, in interleaved pairs per size."""
    print(f"vxpack against {other}")
    print(machine_line(options))
    for label, size in (SIZES[0], SIZES[-1]):
        write_object(work, size, False)
        check_conversion(vxpack, work, size)
        check_conversion(other, work, size)
        print(f"bench: {label} against the other build ...", file=sys.stderr)
        pairs = wall_times(measure, options.rounds, options.warmup, [vxpack, NAME], [other, NAME],
                           work)
        print(f"{label}: vxpack {statistics.median(a for a, _ in pairs) / 1000:.0f} us, "
              f"the other {statistics.median(b for _, b in pairs) / 1000:.0f} us, "
              f"the other's share of vxpack's wall time {describe([b / a for a, b in pairs])}")


def bench_archive(vxinfo, measure, work, options):
    """vxinfo over the archive against cat of the same files."""
    names = archive(os.path.join(work, "archive"), ARCHIVE_FILES)
    total = sum(os.path.getsize(os.path.join(work, name)) for name in names)
    ours = [vxinfo] + names
    theirs = [shutil.which("cat")] + names
    # Damaged files and others' are in it: a run ends with status 1.
    status = run_quietly(ours, work)
    if status != 1:
        sys.exit(f"bench: vxinfo over the archive ended with status {status}, not 1")
    print(f"bench: vxinfo over {len(names)} files ...", file=sys.stderr)
    pairs = wall_times(measure, options.rounds, options.warmup, ours, theirs, work, first_status=1)
    peaks = {count: peak_kib(measure, [vxinfo] + names[:count], work,
                             status=0 if count == 1 else 1) for count in (1, 10, 100, len(names))}
    return {
        "files": len(names),
        "bytes": total,
        "ratios": [a / b for a, b in pairs],
        "ours_us": statistics.median(a for a, _ in pairs) / 1000,
        "theirs_us": statistics.median(b for _, b in pairs) / 1000,
        "ours_ir": instructions(ours, work, expected_status=1),
        "theirs_ir": instructions(theirs, work),
        "allocations": allocations_in_main(ours, work, expected_status=1),
        "peaks": peaks,
        "theirs_kib": peak_kib(measure, theirs, work),
        "rounds": options.rounds,
    }


def report_archive(results):
    print(f"vxinfo: {results['files']} mixed files, {results['bytes']:,} bytes, in one process "
          f"against cat of the same files to /dev/null; {results['rounds']} pairs")
    print()
    print("| measure | vxinfo | cat | ratio | goal |")
    print("|---|---|---|---|---|")
    print(f"| wall time, median | {results['ours_us']:.0f} us | {results['theirs_us']:.0f} us "
          f"| {describe(results['ratios'])} | <= {ARCHIVE_WALL_GOAL} |")
    print(f"| instructions | {results['ours_ir']:,} | {results['theirs_ir']:,} "
          f"| {results['ours_ir'] / results['theirs_ir']:.2f} | |")
    print(f"| instructions per byte | {results['ours_ir'] / results['bytes']:.1f} "
          f"| {results['theirs_ir'] / results['bytes']:.1f} | | |")
    peaks = results["peaks"]
    print(f"| peak RSS, 1 / 10 / 100 / {results['files']} files | "
          + " / ".join(f"{peaks[count]:.0f}" for count in sorted(peaks))
          + f" KiB | {results['theirs_kib']:.0f} KiB | | flat |")
    print(f"| heap allocations from main on | {results['allocations']} | | | 0 |")


if __name__ == "__main__":
    main()
