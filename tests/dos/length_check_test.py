#!/usr/bin/env python3
"""The check of the 8086 loops' lengths (lzw86_gen.py check) against
listings: it must pass the assembler's listing of the build, and fail one
in which an instruction of a group lies a byte later or earlier than the
lengths say (an instruction before it written a byte too short or too
long), or is missing.

  length_check_test.py --gen lzw86_gen.py --listing lzw86_loops.lst

Exit status 0 when the check tells each listing apart, 1 otherwise."""

import argparse
import os
import re
import subprocess
import sys
import tempfile

LABEL = re.compile(r"(at_(?:print|write)_\d+_\d+_)(\d+)([ .]+(?:L Near|Byte|Word) +)([0-9A-F]+)( .*)")


def changed(lines, group, offset, how):
    """The listing with the label at `offset` of `group` moved by `how`
    bytes, or left out when how is None."""
    out = []
    for line in lines:
        m = LABEL.match(line)
        if m and m.group(1) == group and int(m.group(2)) == offset:
            if how is None:
                continue
            line = "%s%s%s%04X%s" % (m.group(1), m.group(2), m.group(3), int(m.group(4), 16) + how, m.group(5))
        out.append(line)
    return out


def check(gen, lines):
    with tempfile.NamedTemporaryFile("w", suffix=".lst", delete=False) as f:
        f.write("\n".join(lines) + "\n")
    try:
        p = subprocess.run([sys.executable, gen, "check", f.name], stdout=subprocess.PIPE,
                           stderr=subprocess.STDOUT, text=True)
        return p.returncode, p.stdout
    finally:
        os.unlink(f.name)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--gen", required=True)
    ap.add_argument("--listing", required=True)
    opts = ap.parse_args()
    with open(opts.listing, errors="replace") as f:
        lines = f.read().splitlines()
    # Labels in the middle of the first and the last group, and the last
    # group's end.
    offsets = {}
    for line in lines:
        m = LABEL.match(line)
        if m:
            offsets.setdefault(m.group(1), []).append(int(m.group(2)))
    groups = sorted(offsets)
    if len(groups) != 16:
        print("FAIL: %d groups' labels in %s, not 16" % (len(groups), opts.listing))
        return 1
    cases = [("the build's listing", lines, True)]
    for group in (groups[0], groups[-1]):
        middle = sorted(offsets[group])[len(offsets[group]) // 2]
        end = max(offsets[group])
        for offset in (middle, end):
            cases += [("%s%d a byte later" % (group, offset), changed(lines, group, offset, 1), False),
                      ("%s%d a byte earlier" % (group, offset), changed(lines, group, offset, -1), False)]
        cases.append(("%s%d missing" % (group, middle), changed(lines, group, middle, None), False))
    failures = 0
    for label, listing, passes in cases:
        status, output = check(opts.gen, listing)
        right = (status == 0) == passes and (passes or "lzw86_gen.py: the groups' lengths do not match" in output)
        failures += not right
        print("%s %s: check %s" % ("ok  " if right else "FAIL", label, "passes" if status == 0 else "fails"))
        if not right:
            print("  " + output.strip().replace("\n", "\n  "))
    print("%d passed, %d failed" % (len(cases) - failures, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
