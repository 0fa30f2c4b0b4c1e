#!/usr/bin/env python3
"""The check that every build of TAVIK.COM passes (platform/dos/check_com.py),
tried on small programs assembled with wasm and linked with wlink as the
viewer is: each instruction newer than the 8086 must fail it with its
reason, 8086 code must pass, and so must a jump table kept among the code
whose bytes read as 386 instructions; the table's exclusion must end at the
next function. A static constructor and zeroed data the start-up does not
clear fail it too."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM = """
        .{cpu}
DGROUP  group   _TEXT, _DATA, XI, _BSS, _BSSEND, _LATE
_TEXT   segment use16 word public 'CODE'
        assume  cs:DGROUP, ds:DGROUP
        org     100h
        public  _start
_start:
        call    probe_
        mov     ax, 4C00h
        int     21h
{before}
        public  probe_
probe_:
        {code}
        ret
{after}
_TEXT   ends
_DATA   segment use16 word public 'DATA'
_DATA   ends
XI      segment use16 word public 'DATA'
{constructors}
XI      ends
_BSS    segment use16 word public 'BSS'
_BSS    ends
_BSSEND segment use16 word public 'BSS'
        public  __bss_end
__bss_end label byte
_BSSEND ends
_LATE   segment use16 word public 'BSS'
{late}
_LATE   ends
        end     _start
"""

# A jump table between two functions, its entries chosen so that its bytes
# read as 66h 0Fh ... (a 386 instruction), and the function that jumps
# through it.
TABLE = """
        public  first_
first_:
        ret
table   dw      0F66h, 6766h, 0C8C1h
        public  second_
second_:
        mov     bx, ax
        shl     bx, 1
        jmp     word ptr cs:table[bx]
"""

class Case:
    """A program: the instructions of a function (code, assembled for cpu),
    code before and after it, the contents of the segment of static
    constructors and of a segment of zeroed data that wlink places after the
    zeroed data the start-up knows of; and the reason the check must give
    (None: it must pass)."""

    def __init__(self, label, code, reason, cpu="8086", before="", after="", constructors="", late=""):
        self.label = label
        self.code = code
        self.reason = reason
        self.cpu = cpu
        self.before = before
        self.after = after
        self.constructors = constructors
        self.late = late


CASES = [
    Case("8086 code", "mov ax, bx\n        shl ax, 1\n        rep movsw\n        out dx, al", None),
    Case("push of an immediate", "push 5", "push of an immediate", cpu="286"),
    Case("enter", "enter 4, 0", "enter", cpu="286"),
    Case("leave", "leave", "leave", cpu="286"),
    Case("shift by an immediate count", "shl ax, 3", "immediate count", cpu="286"),
    Case("rotate by an immediate count of 1 in the 186 form", "db 0C1h, 0C0h, 1", "immediate count"),
    Case("pusha", "pusha", "pusha", cpu="286"),
    Case("popa", "popa", "popa", cpu="286"),
    Case("bound", "db 62h, 07h  ; bound ax, [bx]", "bound"),
    Case("imul with an immediate", "imul ax, bx, 3", "imul with an immediate", cpu="286"),
    Case("insb", "insb", "insb", cpu="286"),
    Case("a 386 register", "mov eax, ebx", "operand-size prefix", cpu="386"),
    Case("a 386 address", "mov ax, [ebx]", "address-size prefix", cpu="386"),
    Case("a 0Fh opcode", "movzx ax, bl", "0Fh opcode", cpu="386"),
    Case("FS as the segment of an operand", "mov al, fs:[bx]", "FS segment override", cpu="386"),
    Case("GS as the segment of an operand", "mov al, gs:[bx]", "GS segment override", cpu="386"),
    Case("a move to FS", "mov fs, ax", "move to or from FS or GS", cpu="386"),
    Case("a coprocessor instruction", "db 0D9h, 0C0h  ; fld st(0)", "coprocessor"),
    Case("a jump table among the code", "mov ax, 1\n        call second_", None, before=TABLE),
    Case("386 bytes among the code that no table jump reads", "nop", "operand-size prefix",
         after="        db 66h, 0Fh, 0B6h, 0C3h"),
    Case("a 386 instruction in the function after a jump table", "movzx ax, bl", "0Fh opcode", cpu="386",
         before=TABLE),
    Case("a static constructor", "nop", "static constructors", constructors="        dw 0, 0, 0"),
    Case("zeroed data beyond the end the start-up knows of", "nop", "beyond the zeroed data",
         late="        db 16 dup (?)"),
]


class CheckCom(unittest.TestCase):
    opts = None

    def run_check(self, work, name, case):
        source = os.path.join(work, name + ".asm")
        with open(source, "w") as f:
            f.write(PROGRAM.format(cpu=case.cpu, code=case.code, before=case.before, after=case.after,
                                   constructors=case.constructors, late=case.late))
        obj = os.path.join(work, name + ".obj")
        com = os.path.join(work, name.upper() + ".COM")
        map_file = os.path.join(work, name + ".map")
        subprocess.run([self.opts.wasm, "-zq", source, "-fo=" + obj], check=True)
        subprocess.run([self.opts.wlink, "format", "dos", "com", "name", com, "file", obj,
                        "option", "quiet,", "map=" + map_file + ",", "statics"], check=True)
        p = subprocess.run([sys.executable, self.opts.check, "--objdump", self.opts.objdump,
                            "--com", com, "--map", map_file],
                           stdout=subprocess.PIPE, stderr=subprocess.STDOUT, universal_newlines=True)
        return p.returncode, p.stdout

    def test_cases(self):
        with tempfile.TemporaryDirectory(prefix="tavik-check-com-") as work:
            for k, case in enumerate(CASES):
                with self.subTest(case.label):
                    status, output = self.run_check(work, "p%02d" % k, case)
                    if case.reason is None:
                        self.assertEqual(status, 0, output)
                    else:
                        self.assertEqual(status, 1, output)
                        self.assertIn(case.reason, output)


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--wasm", required=True)
    ap.add_argument("--wlink", required=True)
    ap.add_argument("--check", required=True, help="check_com.py")
    ap.add_argument("--objdump", default="objdump")
    opts, rest = ap.parse_known_args()
    CheckCom.opts = opts
    unittest.main(argv=[sys.argv[0]] + rest, verbosity=2)


if __name__ == "__main__":
    main()
