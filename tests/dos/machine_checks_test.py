#!/usr/bin/env python3
"""What TAVIK.COM checks of the PC before it uses it, on the emulated PC
(tools/xt): DOS 1 refused by function 09h and INT 20h with nothing else
called (the emulated DOS 1 stops a run at any function it lacks); DOS 2.0
taken; without a Hercules card the abort, the notice, status 1 and not one
port written, after the whole count of status reads; with the card, the
look for it within 0.1 s of the 8088's clock, and within one frame of it.

  machine_checks_test.py --com TAVIK.COM --map tavik.map --make-cases PROGRAM

Exit status 0 when every check holds, 1 otherwise."""

import argparse
import os
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tools"))
from xt.clock import seconds  # noqa: E402
from xt.link_map import read_link_map  # noqa: E402
from xt.machine import Machine, tail_of  # noqa: E402

NOTICE = (b"\r\n\t     GIF and 'Graphics Interchange Format'\r\n"
          b"\tare trademarks (tm) of CompuServe Incorporated,\r\n"
          b"\t            an H&R Block Company.\r\n")
ALL_READS = 1 + 2 * 65536  # the first read and two passes of a 16-bit count
FRAME_SECONDS = 882 * 370 / 16257000  # the text mode's frame


def cases(program, folder, symbols):
    """(label, the problems found) for each check."""
    def run(args, stdin=b"", **machine):
        return Machine(program, tail_of(args), stdin, folder, **machine).run()

    def ended(r, stdout, status, how):
        problems = [r.error] if r.error else []
        if bytes(r.stdout) != stdout:
            problems.append("standard output %r, not %r" % (bytes(r.stdout)[:200], stdout[:200]))
        if r.status != status or r.ended_by != how:
            problems.append("ended by %s with status %s, not by %s with %d" % (r.ended_by, r.status, how, status))
        return problems

    def no_port(r):
        return ["%d port writes, the first %r" % (len(r.ports), r.ports[0])] if r.ports else []

    dos_1 = b"TAVIK ABORT - DOS 2.0 or later needed.\r\n"
    for version in ((1, 0), (1, 25)):
        r = run(["GRAD.GIF"], dos_version=version)
        yield "DOS %d.%02d" % version, ended(r, dos_1, 0, "int 20h") + no_port(r)
    print_mode = run(["-p", "GRAD.GIF"], b"\r\n")
    r = run(["-p", "GRAD.GIF"], b"\r\n", dos_version=(2, 0))
    yield "DOS 2.00", ended(r, bytes(print_mode.stdout), 0, "exit")

    no_card = b"TAVIK ABORT - no Hercules card found.\r\n" + NOTICE
    for label, args in (("a picture", ["GRAD.GIF"]), ("no name", []), ("a scaled picture", ["-x:2", "GRAD.GIF"])):
        m = Machine(program, tail_of(args), b"", folder, card=False)
        r = m.run()
        problems = ended(r, no_card, 1, "exit") + no_port(r)
        if m.status_reads != ALL_READS:
            problems.append("%d status reads, not %d" % (m.status_reads, ALL_READS))
        yield "no Hercules card, " + label, problems
    r = run(["-p", "GRAD.GIF"], b"\r\n", card=False)
    yield "no Hercules card, print mode", ended(r, bytes(print_mode.stdout), 0, "exit")

    # The look for the card, timed by the 8088's clock: the clocks of the
    # function and of the port reads it calls.
    m = Machine(program, tail_of(["HDRONLY.GIF"]), b"", folder, timing=True, symbols=symbols)
    r = m.run()
    problems = ended(r, b"", 0, "exit")
    clocks = sum(r.profile.get(name, [0, 0, 0])[1] for name in ("hercules_card_found", "platform_port_in"))
    refresh = sum(r.profile.get(name, [0, 0, 0])[2] for name in ("hercules_card_found", "platform_port_in"))
    spent = seconds(clocks + 0.074 * 4 * refresh)
    print("the look for the card: %d status reads, %d clocks, %.1f ms on a 4.77 MHz 8088"
          % (m.status_reads, clocks, 1000 * spent))
    if not 0 < spent < min(0.1, FRAME_SECONDS * 1.1):
        problems.append("the look for the card took %.3f s" % spent)
    yield "a Hercules card, timed", problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--com", required=True, help="the program")
    ap.add_argument("--map", required=True, help="its link map (for the clocks of the look for the card)")
    ap.add_argument("--make-cases", required=True, help="the program that writes the hand-made pictures")
    opts = ap.parse_args()
    with open(opts.com, "rb") as f:
        program = f.read()
    symbols = read_link_map(opts.map)
    failures = 0
    with tempfile.TemporaryDirectory(prefix="tavik-machine-") as folder:
        subprocess.run([opts.make_cases, folder], check=True)
        for label, problems in cases(program, folder, symbols):
            if problems:
                failures += 1
                print("FAIL %s:\n  %s" % (label, "\n  ".join(problems)))
            else:
                print("ok   %s" % label)
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
