#!/usr/bin/env python3
"""Ctrl-C at row ends of TAVIK.COM, on the emulated PC (tools/xt): Ctrl-C at
the n-th row end must end the run as a key pressed there does (the card
back in text mode, the same video memory and port writes, the text so far),
but without the trademark notice and with exit status 130; in print mode,
Ctrl-C in the wait at the terminator.

  ctrl_c_test.py --com TAVIK.COM [--dir DIR | --make-cases PROGRAM] PICTURES...

Exit status 0 when every case ends so, 1 otherwise."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tools"))
from xt.machine import Machine, tail_of  # noqa: E402

# A run that takes longer than this (of the emulator's time) has hung.
MAX_SECONDS = 60


def check(program, folder, args, row):
    """The problems of one case: Ctrl-C at row end `row`, or at the wait at
    the terminator when row is None; None when the run has no such wait."""
    if row is None:
        m = Machine(program, tail_of(args), b"k", folder, max_seconds=MAX_SECONDS)
        keyed = m.run()
        if m.stdin_at == 0:
            return None  # no terminator: no wait to break
        broken = Machine(program, tail_of(args), b"", folder, ctrl_c_on_input=True, max_seconds=MAX_SECONDS).run()
    else:
        broken = Machine(program, tail_of(args), b"", folder, ctrl_c_at=row, max_seconds=MAX_SECONDS).run()
        keyed = Machine(program, tail_of(args), b"", folder, key_at=row, max_seconds=MAX_SECONDS).run()
    problems = []
    if broken.error:
        problems.append(broken.error)
    if broken.status != 130:
        problems.append("exit status %s (%s), not 130" % (broken.status, broken.ended_by))
    notice = bytes(keyed.stdout)
    cut = notice.rfind(b"\r\n\t     GIF and")
    expected_text = notice[:cut] if cut >= 0 else notice
    if bytes(broken.stdout) != expected_text:
        problems.append("standard output %r, not %r" % (bytes(broken.stdout)[-200:], expected_text[-200:]))
    if broken.vram != keyed.vram:
        problems.append("video memory differs from the run a key ended")
    if broken.ports != keyed.ports:
        problems.append("port writes differ from the run a key ended (%d, %d)"
                        % (len(broken.ports), len(keyed.ports)))
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--com", required=True, help="the program")
    ap.add_argument("--dir", help="the folder of the pictures (default: a new one)")
    ap.add_argument("--make-cases", help="a program that writes pictures into the folder first (make_dos_cases)")
    ap.add_argument("pictures", nargs="+")
    opts = ap.parse_args()
    if opts.make_cases:
        opts.make_cases = os.path.abspath(opts.make_cases)
    with open(opts.com, "rb") as f:
        program = f.read()
    folder = os.path.abspath(opts.dir) if opts.dir else tempfile.mkdtemp(prefix="tavik-xt-ctrl-c-")
    try:
        if opts.make_cases:
            subprocess.run([opts.make_cases, folder], check=True)
        cases = []
        for name in opts.pictures:
            for args in ([name], ["-c", name], ["-x:0.5", name]):
                for row in (1, 2, 7):
                    cases.append((args, row))
            # Print mode tests no key: Ctrl-C in the wait at the terminator.
            cases.append((["-p", name], None))
        failures = passed = 0
        for args, row in cases:
            problems = check(program, folder, args, row)
            if problems is None:
                continue
            label = "TAVIK %s, Ctrl-C %s" % (" ".join(args), "at row end %d" % row if row else "at the terminator")
            if problems:
                failures += 1
                print("FAIL %s:\n  %s" % (label, "\n  ".join(problems)))
            else:
                passed += 1
                print("ok   %s" % label)
        print("%d passed, %d failed" % (passed, failures))
        return 1 if failures or not passed else 0
    finally:
        if not opts.dir:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
