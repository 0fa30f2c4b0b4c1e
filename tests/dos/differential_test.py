#!/usr/bin/env python3
"""TAVIK.COM on the emulated PC (tools/xt) against the Linux build, run by
run: standard output, exit status, video memory and every port write must
be equal, and TAVIK.COM must write nothing into the padding between its
segments (given its link map); given the map, each run's deepest stack too
is measured, and with the room kept for interrupt handlers it must fit the
stack's room that the segment check (platform/dos/check_com.py) demands. The runs: each file in display mode, in
print mode with the colour listing, scaled, and ended by a key, and as many
cut or changed copies of each as asked; a fuzz input (.seed, .in) runs
once, with the switches and standard input it carries. The hand-made
pictures of make_dos_cases, when given, run the same four ways and
stretched by more factors, always (never left out of a sample).

  differential_test.py --com TAVIK.COM --tavik tavik [options] FILES...

Exit status 0 when every run agrees, 1 otherwise."""

import argparse
import concurrent.futures
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time

ROOT = os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.join(ROOT, "tools"))
from xt.link_map import padding, stack_room_start  # noqa: E402
from xt.linux import differences, run_linux  # noqa: E402
from xt.machine import Machine, dos_stdin, tail_of  # noqa: E402
sys.path.insert(0, os.path.join(ROOT, "platform", "dos"))
from check_com import INTERRUPT_MARGIN, STACK_ROOM  # noqa: E402


class Run:
    def __init__(self, label, args, stdin=b""):
        self.label = label
        self.args = args
        self.stdin = stdin
        self.fuzz_input = None


def variants(path, rng, count):
    """count files made from one, each cut short at a random place or with
    one random bit changed, in turn. Returns (suffix, bytes) pairs."""
    with open(path, "rb") as f:
        data = f.read()
    out = []
    if len(data) <= 20:
        return out
    for k in range(count):
        if k % 2 == 0:
            cut = rng.randrange(13, len(data))
            out.append(("cut at %d" % cut, data[:cut]))
        else:
            changed = bytearray(data)
            at = rng.randrange(6, len(data))
            bit = rng.randrange(8)
            changed[at] ^= 1 << bit
            out.append(("bit %d of byte %d" % (bit, at), bytes(changed)))
    return out


# The factors a fuzz input's switches select (tests/fuzz/fuzz_input.h).
SCALING_SUFFIXES = [
    "", ":0", ":-1", ":2", ":0.7", ":1e6", ":3e9", ":1",
    ":3e38", ":-0.3", ":1e-40", ":1e400", "=65.5", "x1.5d1", ":-3e9", ":2097151.9",
]


def split_fuzz_input(run):
    """A fuzz input holds its switches, standard input and picture (the
    fuzzer's format, tests/fuzz/fuzz_input.h): split the same way, the
    picture into its own file."""
    with open(run.fuzz_input, "rb") as f:
        data = f.read()
    switches = data[0] if data else 0
    factors = data[1] if len(data) > 1 else 0
    pos = min(len(data), 2)
    args = []
    if switches & 0x01:
        args.append("-p")
    if switches & 0x02:
        args.append("-c")
    if switches & 0x04:
        args.append("-x" + SCALING_SUFFIXES[factors & 15])
    if switches & 0x08:
        args.append("-y" + SCALING_SUFFIXES[factors >> 4])
    name = os.path.basename(run.fuzz_input)
    if not switches & 0x10:
        args.append(name)
    stdin_size = min(switches >> 5, len(data) - pos)
    run.stdin = data[pos:pos + stdin_size]
    with open(run.fuzz_input, "wb") as f:
        f.write(data[pos + stdin_size:])
    run.args = args


def stack_problems(depth):
    """What is wrong with a run's deepest stack (None: not measured)."""
    if depth is not None and depth + INTERRUPT_MARGIN > STACK_ROOM:
        return ["the stack went %d bytes deep: with %d for interrupt handlers, more than the %d "
                "bytes the segment check keeps for it" % (depth, INTERRUPT_MARGIN, STACK_ROOM)]
    return []


def differential_run(job):
    """One run under the emulator and under the Linux build: the problems
    and the run's deepest stack."""
    program, guard, stack_from, tavik, folder, run, crlf = job
    work = tempfile.mkdtemp(prefix="tavik-xt-run-")
    try:
        m = Machine(program, tail_of(run.args), dos_stdin(run.stdin, crlf), folder, max_seconds=60, guard=guard,
                    stack_room_from=stack_from)
        r = m.run()
        linux = run_linux(tavik, run.args, run.stdin, folder, work)
        return differences(r, linux) + stack_problems(r.stack_depth), r.stack_depth
    finally:
        shutil.rmtree(work, ignore_errors=True)


def input_files(items):
    files = []
    for item in items:
        if os.path.isdir(item):
            for dirpath, _, names in os.walk(item):
                files += [os.path.join(dirpath, n) for n in sorted(names)
                          if n.lower().endswith((".gif", ".seed", ".in"))]
        elif os.path.exists(item):
            files.append(item)
        else:
            # As the DOSBox test does: without the corpus, the rest.
            print("note: no %s; left out" % item)
    return sorted(files)


def file_runs(files, folder, rng, count):
    """The runs of each file and of count variants of it, written into
    folder under short names."""
    runs = []
    k = 0
    for path in files:
        sources = [("", None)] + variants(path, rng, count)
        for suffix, data in sources:
            k += 1
            name = "F%05d.GIF" % k
            target = os.path.join(folder, name)
            if data is None:
                shutil.copyfile(path, target)
            else:
                with open(target, "wb") as f:
                    f.write(data)
            shown = os.path.relpath(path, ROOT) + (" " + suffix if suffix else "")
            if path.endswith((".seed", ".in")):
                run = Run(shown + " (a fuzz input)", [])
                run.fuzz_input = target
                split_fuzz_input(run)
                runs.append(run)
                continue
            runs += four_ways(shown, name, [rng.choice(X_FACTORS), rng.choice(Y_FACTORS)])
    return runs


# The factors of the scaled runs: below and above 1, negative, and one whose
# products wrap past 65535 (70 x 1023 is 71610), so that the columns come
# round onto the page again.
X_FACTORS = ["-x:0.6", "-x:0.618", "-x:1.5", "-x:-1", "-x:-0.7", "-x:2", "-x:70"]
Y_FACTORS = ["-y:0.5", "-y:0.399", "-y:1.3", "-y:3", "-y:-0.6"]
# Each hand-made picture is run at each of these. The 8086 draws a
# stretched row by windows of 16 or 8 image columns, from a multiple of 16
# or 8, when the screen columns of every such window lie within 16 of its
# first one's byte: at 0.55 some 16 reach 16 screen columns from there, at
# 0.56 some reach 17 (and windows of 8 are taken); at 1.14 some 8 reach 16,
# at 1.28 some 8 reach 17, and every row is drawn column by column.
HAND_MADE_FACTORS = [["-x:0.7", "-y:1.6"], ["-x:0.5", "-y:0.5"], ["-x:2", "-y:2"], ["-x:-0.7", "-y:0.9"],
                     ["-x:70", "-y:0.8"], ["-x:0.55", "-y:0.6"], ["-x:0.56", "-y:1.2"], ["-x:1.14", "-y:0.7"],
                     ["-x:1.28", "-y:1.1"]]


def four_ways(shown, name, factors):
    return [Run(shown + " display", [name]),
            Run(shown + " print", ["-p", "-c", name], b"\n"),
            Run(shown + " scaled", factors + [name]),
            Run(shown + " key", [name], b"k")]


def hand_made_runs(make_cases, folder):
    """The runs of the pictures make_cases writes into folder."""
    before = set(os.listdir(folder))
    subprocess.run([make_cases, folder], check=True)
    runs = []
    for name in sorted(set(os.listdir(folder)) - before):
        runs += four_ways(name + " (hand-made)", name, HAND_MADE_FACTORS[0])
        runs += [Run(name + " (hand-made) scaled", factors + [name]) for factors in HAND_MADE_FACTORS[1:]]
    return runs


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--com", required=True, help="the program")
    ap.add_argument("--tavik", required=True, help="the Linux build to compare with")
    ap.add_argument("--map", help="the program's link map: the padding between its segments is watched")
    ap.add_argument("--make-cases", help="a program that writes hand-made pictures into a folder (make_dos_cases)")
    ap.add_argument("--sample", type=int, help="run this many of the runs, drawn at random")
    ap.add_argument("--variants", type=int, default=0, help="add this many cut or changed copies of each file")
    ap.add_argument("--jobs", type=int, default=1, help="runs at a time")
    ap.add_argument("--seed", type=int, default=1)
    ap.add_argument("--keep", action="store_true", help="keep the work folder")
    ap.add_argument("files", nargs="+", help="files and folders")
    opts = ap.parse_args()
    for name in ("com", "tavik", "map", "make_cases"):
        if getattr(opts, name):
            setattr(opts, name, os.path.abspath(getattr(opts, name)))
    with open(opts.com, "rb") as f:
        program = f.read()
    rng = random.Random(opts.seed)
    files = input_files(opts.files)
    if not files:
        print("no files to run")
        return 1
    work = tempfile.mkdtemp(prefix="tavik-xt-diff-")
    folder = os.path.join(work, "c")
    os.mkdir(folder)
    try:
        runs = file_runs(files, folder, rng, opts.variants)
        total = len(runs)
        if opts.sample and len(runs) > opts.sample:
            runs = rng.sample(runs, opts.sample)
        print("%d files, %d runs%s" % (len(files), total, ", a sample of %d" % len(runs) if len(runs) < total else ""))
        if opts.make_cases:
            made = hand_made_runs(opts.make_cases, folder)
            print("and %d runs of hand-made pictures" % len(made))
            runs = made + runs
        guard = padding(opts.map)
        if opts.map and not guard:
            print("note: no padding between the segments in %s" % opts.map)
        started = time.monotonic()
        # A fuzz input's standard input goes to both as it is.
        stack_from = stack_room_start(opts.map)
        jobs = [(program, guard, stack_from, opts.tavik, folder, run, run.fuzz_input is None) for run in runs]
        if opts.jobs > 1:
            with concurrent.futures.ProcessPoolExecutor(opts.jobs) as pool:
                results = list(pool.map(differential_run, jobs, chunksize=8))
        else:
            results = [differential_run(job) for job in jobs]
        failures = 0
        deepest = None
        for run, (problems, depth) in zip(runs, results):
            if depth is not None and (deepest is None or depth > deepest[0]):
                deepest = (depth, run)
            if problems:
                failures += 1
                print("FAIL %s: TAVIK %s\n  %s" % (run.label, " ".join(run.args), "\n  ".join(problems)))
        print("%d runs in %.0f s" % (len(runs), time.monotonic() - started))
        if deepest:
            print("the deepest stack: %d bytes, %s: TAVIK %s" % (deepest[0], deepest[1].label, " ".join(deepest[1].args)))
        print("%d passed, %d failed" % (len(runs) - failures, failures))
        return 1 if failures else 0
    finally:
        if opts.keep:
            print("work folder kept: " + work)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
