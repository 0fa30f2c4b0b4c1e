#!/usr/bin/env python3
"""The emulated PC's own test (tools/xt): its clock model against loops
whose times on a real 4.77 MHz PC are published (M. Abrash, Zen of Assembly
Language, refresh included), each within 10%, and (given TAVIK.COM) every
instruction of its runs decoded to the length the CPU executes; its DOS
machine on a small program: the command tail, a host file opened without
regard to case, a port write, the card's memory and the exit status, a
write into a watched range, and the deepest stack of small programs; and the comparison with the Linux build, which
must see each kind of difference.

  xt_self_test.py [--com TAVIK.COM --make-cases make_dos_cases]

Exit status 0 when every check passes, 1 otherwise."""

import argparse
import os
import shutil
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.dirname(os.path.dirname(os.path.abspath(__file__)))),
                                "tools"))
from xt.linux import LinuxResult, differences  # noqa: E402
from xt.machine import Machine, Result, tail_of  # noqa: E402
import unicorn  # noqa: E402  (where the package xt found it)
from unicorn import x86_const as X  # noqa: E402


def loop_clocks(code, setup):
    """Clocks with refresh of code (bytes at 100h, ending in HLT) after the
    registers of setup are set."""
    m = Machine(bytes(code), timing=True)
    for reg, value in setup.items():
        m.uc.reg_write(reg, value)
    m.uc.hook_add(unicorn.UC_HOOK_CODE, lambda uc, a, s, _: uc.emu_stop() if uc.mem_read(a, 1)[0] == 0xF4 else None)
    m.run()
    return m.result.with_refresh


def clock_cases():
    """(loop, clocks on the PC, clocks in the model) of each timed loop."""
    n = 1000

    def unrolled(instruction, count):
        return instruction * count + b"\xF4"

    def per(make, setup=None):
        a = loop_clocks(make(n), setup or {})
        b = loop_clocks(make(2 * n), setup or {})
        return (b - a) / n

    def counted_loop(instruction, count, word):
        # mov word/byte [200h], count ; l: dec [200h] ; jnz l ; hlt
        if word:
            head = b"\xC7\x06\x00\x02" + count.to_bytes(2, "little")
        else:
            head = b"\xC6\x06\x00\x02" + bytes([count])
        return head + instruction + b"\x75\xFA\xF4"

    def per_loop(instruction, small, word):
        return (loop_clocks(counted_loop(instruction, 2 * small, word), {})
                - loop_clocks(counted_loop(instruction, small, word), {})) / small

    return [
        ("shr ax,1", 8.6, per(lambda k: unrolled(b"\xD1\xE8", k))),
        ("mul ax (AX = 0)", 118, per(lambda k: unrolled(b"\xF7\xE0", k), {X.UC_X86_REG_AX: 0})),
        ("rep lodsw, a word", 18, per(lambda k: b"\xB9" + k.to_bytes(2, "little") + b"\xF3\xAD\xF4")),
        ("rep movsw, a word", 26.5,
         per(lambda k: b"\xB9" + k.to_bytes(2, "little") + b"\xBE\x00\x80\xBF\x00\x90\xF3\xA5\xF4")),
        ("dec byte [m] / jnz, a loop", 47.9, per_loop(b"\xFE\x0E\x00\x02", 100, False)),
        ("dec word [m] / jnz, a loop", 57.5, per_loop(b"\xFF\x0E\x00\x02", 1000, True)),
    ]


def dos_problems():
    """A small program, in machine code: writes its command tail to standard
    output, opens t.txt (as T.TXT, the case not as the host has it), copies
    16 bytes of it to standard output, writes 0Ah to port 3B8h and the word
    0C0Dh to port 3B4h, 5Ah to B000:0000, and ends with status 7."""
    def word(v):
        return v.to_bytes(2, "little")
    code = bytearray()
    code += b"\xB4\x40\xBB\x01\x00\x8A\x0E\x80\x00\x32\xED\xBA\x81\x00\xCD\x21"  # write the tail
    code += b"\xB8\x00\x3D\xBA" + b"NM" + b"\xCD\x21"      # open the file
    jc_at = len(code)
    code += b"\x72\x00\x8B\xD8"                              # jc fail; mov bx, ax
    code += b"\xB4\x3F\xB9\x10\x00\xBA" + b"BF" + b"\xCD\x21"  # read 16 bytes
    code += b"\x8B\xC8\xB4\x40\xBB\x01\x00\xBA" + b"BF" + b"\xCD\x21"  # write them
    code += b"\xBA\xB8\x03\xB0\x0A\xEE"                      # out 3B8h, 0Ah
    code += b"\xBA\xB4\x03\xB8\x0D\x0C\xEF"                  # out 3B4h, 0C0Dh
    code += b"\xB8\x00\xB0\x8E\xC0\x26\xC6\x06\x00\x00\x5A"  # mov byte es:[0], 5Ah
    code += b"\xB8\x07\x4C\xCD\x21"                          # exit 7
    fail = len(code)
    code += b"\xB8\x01\x4C\xCD\x21"                          # exit 1
    code[jc_at + 1] = fail - (jc_at + 2)
    name = 0x100 + len(code)
    code += b"T.TXT\0"
    buf = 0x100 + len(code)
    code += bytes(16)
    code = bytes(code).replace(b"NM", word(name)).replace(b"BF", word(buf))
    folder = tempfile.mkdtemp(prefix="tavik-xt-self-")
    try:
        with open(os.path.join(folder, "t.txt"), "wb") as f:
            f.write(b"0123456789abcdefXYZ")
        r = Machine(code, b" -p HELLO", b"", folder).run()
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    problems = []
    if r.error:
        problems.append(r.error)
    if bytes(r.stdout) != b" -p HELLO0123456789abcdef":
        problems.append("standard output %r" % bytes(r.stdout))
    if r.ports != [(0x3B8, 0x0A), (0x3B4, 0x0D), (0x3B5, 0x0C)]:
        problems.append("port writes %r" % r.ports)
    if r.vram[:2] != b"\x5A\x00":
        problems.append("video memory begins %r" % r.vram[:2])
    if r.status != 7:
        problems.append("exit status %r" % r.status)
    # mov [300h], ax; exit 0: the write stops the run where 300h is watched.
    code = b"\xA3\x00\x03\xB8\x00\x4C\xCD\x21"
    watched = Machine(code, guard=[(0x2FF, 0x300), (0x301, 0x310)]).run()
    if not watched.error or "300h" not in watched.error:
        problems.append("a write at 300h, watched: %r" % watched.error)
    unwatched = Machine(code, guard=[(0x2FE, 0x300), (0x302, 0x310)]).run()
    if unwatched.error or unwatched.status != 0:
        problems.append("a write at 300h, not watched: %r" % unwatched.error)
    # The deepest stack: the lowest byte of the room that the run wrote.
    exit_0 = b"\xB8\x00\x4C\xCD\x21"
    for label, code, depth in (
            ("no stack", exit_0, 0),
            ("three pushes", b"\xB8\x34\x12\x50\x50\x50" + exit_0, 6),
            # call a routine that pushes and pops a word: 4 bytes, gone after it
            ("a call", b"\xE8\x05\x00" + exit_0 + b"\x50\x58\xC3", 4),
            # sub sp, 200h: room taken, not written
            ("room taken", b"\x81\xEC\x00\x02" + exit_0, 0),
            # sub sp, 200h; mov bp, sp; mov word [bp], 1234h
            ("room written at its bottom", b"\x81\xEC\x00\x02\x89\xE5\xC7\x46\x00\x34\x12" + exit_0, 0x200)):
        r = Machine(code, stack_room_from=0x1000).run()
        if r.error or r.stack_depth != depth:
            problems.append("the stack of %s: %r bytes deep (%s), not %d" % (label, r.stack_depth, r.error, depth))
    return problems


def comparison_problems():
    """Each kind of difference between an emulated run and the Linux
    build's, which the comparison must report."""
    def dos(stdout=b"A\r\n", status=0, vram=b"\0\0", ports=((0x3B8, 1),), error=None):
        r = Result()
        r.stdout, r.status, r.vram, r.ports, r.error = bytearray(stdout), status, vram, list(ports), error
        return r
    linux = LinuxResult(0, b"A\n", b"\0\0", [(0x3B8, 1)])
    cases = [
        ("the same", dos(), 0),
        ("standard output", dos(stdout=b"B\r\n"), 1),
        ("a line end without CR", dos(stdout=b"A\n"), 1),
        ("exit status", dos(status=1), 1),
        ("video memory", dos(vram=b"\0\1"), 1),
        ("a port write", dos(ports=((0x3B8, 2),)), 1),
        ("a port write more", dos(ports=((0x3B8, 1), (0x3BF, 1))), 1),
        ("the run stopped", dos(error="stopped"), 1),
    ]
    problems = []
    for label, result, expected in cases:
        found = differences(result, linux)
        if len(found) != expected:
            problems.append("%s: %d differences reported, not %d" % (label, len(found), expected))
    return problems


def program_problems(com, make_cases):
    """TAVIK.COM run with the clock: every instruction of the runs decoded to
    the CPU's length, and each run to its end."""
    with open(com, "rb") as f:
        program = f.read()
    folder = tempfile.mkdtemp(prefix="tavik-xt-self-")
    problems = []
    try:
        subprocess.run([make_cases, folder], check=True)
        for args in (["-p", "-c", "MULTI.GIF"], ["MULTI.GIF"], ["-x:0.5", "-y:2", "MULTI.GIF"], ["BADNEXT.GIF"],
                     ["-x:1.5", "NARROW.GIF"]):
            r = Machine(program, tail_of(args), b"", folder, timing=True, max_seconds=60).run()
            if r.error or r.status is None:
                problems.append("TAVIK %s: %s" % (" ".join(args), r.error))
    finally:
        shutil.rmtree(folder, ignore_errors=True)
    return problems


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--com", help="TAVIK.COM, to run with the clock")
    ap.add_argument("--make-cases", help="the program that writes the hand-made pictures (make_dos_cases)")
    opts = ap.parse_args()
    cases = clock_cases()
    failures = 0
    print("| loop | measured on a PC | this model | difference |")
    print("|---|---:|---:|---:|")
    for label, published, model in cases:
        off = (model - published) / published
        bad = abs(off) > 0.10
        failures += bad
        print("| %s | %.1f | %.1f | %+.1f%%%s |" % (label, published, model, 100 * off, " FAIL" if bad else ""))
    checks = [("the DOS machine: command tail, a host file, a port, B000h, the exit status, a watched write, "
               "the deepest stack",
               dos_problems()),
              ("the comparison with the Linux build", comparison_problems())]
    if opts.com:
        checks.append(("TAVIK.COM's instructions decoded to the CPU's lengths",
                       program_problems(opts.com, opts.make_cases)))
    for label, problems in checks:
        for problem in problems:
            print("FAIL %s: %s" % (label, problem))
        print("| %s | | %s | |" % (label, "wrong" if problems else "right"))
        failures += bool(problems)
    passed = len(cases) + len(checks) - failures
    print("%d passed, %d failed" % (passed, failures))
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
