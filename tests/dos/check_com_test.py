#!/usr/bin/env python3
"""The check that every build of TAVIK.COM passes (platform/dos/check_com.py),
tried on small programs assembled with wasm and linked with wlink as the
viewer is: each instruction newer than the 8086 must fail it with its
reason, 8086 code must pass, and so must a jump table kept among the code
whose bytes read as 386 instructions; the table's exclusion must end at the
next function. A static constructor fails it too."""

import argparse
import os
import subprocess
import sys
import tempfile
import unittest

PROGRAM = """
        .{cpu}
DGROUP  group   _TEXT, _DATA, XI, _BSS, _BSSEND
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

# (label, cpu, code, before, after, constructors, expected reason or None)
CASES = [
    ("8086 code", "8086", "mov ax, bx\n        shl ax, 1\n        rep movsw\n        out dx, al", "", "", "", None),
    ("push of an immediate", "286", "push 5", "", "", "", "push of an immediate"),
    ("enter", "286", "enter 4, 0", "", "", "", "enter"),
    ("leave", "286", "leave", "", "", "", "leave"),
    ("shift by an immediate count", "286", "shl ax, 3", "", "", "", "immediate count"),
    ("rotate by an immediate count of 1 in the 186 form", "286", "db 0C1h, 0C0h, 1", "", "", "",
     "immediate count"),
    ("pusha", "286", "pusha", "", "", "", "pusha"),
    ("popa", "286", "popa", "", "", "", "popa"),
    ("bound", "286", "db 62h, 07h  ; bound ax, [bx]", "", "", "", "bound"),
    ("imul with an immediate", "286", "imul ax, bx, 3", "", "", "", "imul with an immediate"),
    ("insb", "286", "insb", "", "", "", "insb"),
    ("a 386 register", "386", "mov eax, ebx", "", "", "", "operand-size prefix"),
    ("a 386 address", "386", "mov ax, [ebx]", "", "", "", "address-size prefix"),
    ("a 0Fh opcode", "386", "movzx ax, bl", "", "", "", "0Fh opcode"),
    ("FS as the segment of an operand", "386", "mov al, fs:[bx]", "", "", "", "FS segment override"),
    ("GS as the segment of an operand", "386", "mov al, gs:[bx]", "", "", "", "GS segment override"),
    ("a move to FS", "386", "mov fs, ax", "", "", "", "move to or from FS or GS"),
    ("a coprocessor instruction", "8086", "db 0D9h, 0C0h  ; fld st(0)", "", "", "", "coprocessor"),
    ("a jump table among the code", "8086", "mov ax, 1\n        call second_", TABLE, "", "", None),
    ("386 bytes among the code that no table jump reads", "8086", "nop", "",
     "        db 66h, 0Fh, 0B6h, 0C3h", "", "operand-size prefix"),
    ("a 386 instruction in the function after a jump table", "386", "movzx ax, bl", TABLE, "", "",
     "0Fh opcode"),
    ("a static constructor", "8086", "nop", "", "", "        dw 0, 0, 0", "static constructors"),
]


class CheckCom(unittest.TestCase):
    opts = None

    def run_check(self, work, label, cpu, code, before, after, constructors):
        name = "p%02d" % CASES.index(next(c for c in CASES if c[0] == label))
        source = os.path.join(work, name + ".asm")
        with open(source, "w") as f:
            f.write(PROGRAM.format(cpu=cpu, code=code, before=before, after=after, constructors=constructors))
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
            for label, cpu, code, before, after, constructors, reason in CASES:
                with self.subTest(label):
                    status, output = self.run_check(work, label, cpu, code, before, after, constructors)
                    if reason is None:
                        self.assertEqual(status, 0, output)
                    else:
                        self.assertEqual(status, 1, output)
                        self.assertIn(reason, output)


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
