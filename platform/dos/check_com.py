#!/usr/bin/env python3
"""Checks a .COM program linked by wlink, from the program and its link map
(option map, statics), and prints how it fills its segment:

- the segment: code, data, the zeroed data that follows the file (up to the
  symbol __bss_end) and the stack above it, whose top is FFFEh, must leave
  the stack at least --stack-room bytes;
- all of the program's group lies below __bss_end, so the start-up zeroes
  every byte of uninitialised data (but the segments startup.asm places
  before it, whose owners write them before they read them);
- no static constructors (segments XI and YI): the start-up runs none;
- the code holds no instruction newer than the 8086. The code is the
  segments of class CODE; it is disassembled with objdump from each symbol
  of the map to the next, so that a run of bytes that is no instruction (a
  module's padding) cannot throw the decoding off beyond it. Jump tables
  that a module keeps among its code, read by "jmp cs:TABLE[reg]", lie
  between the end of one function and the symbol of the next: that stretch
  is data and is left out.

Exit status 0 when all holds, 1 with a message per fault."""

import argparse
import os
import re
import subprocess
import sys

STACK_TOP = 0xFFFE
LOAD_ADDRESS = 0x100

# The room the stack must have. The program's deepest stack, measured on the
# emulated PC in every run of the differential test (tests/dos), is under
# 1 KiB: 956 bytes; interrupt handlers also run on the program's stack (the
# BIOS's timer and keyboard handlers, a resident program chained to them,
# the frame of each INT 21h), and are given 1 KiB more. The differential
# test fails a run whose deepest stack with that margin exceeds this room.
STACK_ROOM = 2048
INTERRUPT_MARGIN = 1024

GROUP_LINE = re.compile(r"^(\S+)\s+([0-9a-f]{4}):([0-9a-f]{4})\s+([0-9a-f]{8})\s*$")
SEGMENT_LINE = re.compile(r"^(\S+)\s+(\S+)\s+(\S+)\s+([0-9a-f]{4}):([0-9a-f]{4})\s+([0-9a-f]{8})\s*$")
SYMBOL_LINE = re.compile(r"^([0-9a-f]{4}):([0-9a-f]{4})[*+s]*\s+(.+?)\s*$")
INSTRUCTION_LINE = re.compile(r"^\s*([0-9a-f]+):\t((?:[0-9a-f]{2} )+)\s*(?:\t(.*))?$")
TABLE_JUMP = re.compile(r"\b(?:jmp|call)\s+\*%cs:0x([0-9a-f]+)\(%[a-z]+\)")

PREFIXES = {0x26, 0x2E, 0x36, 0x3E, 0xF0, 0xF2, 0xF3, 0x64, 0x65, 0x66, 0x67}
NEWER_PREFIXES = {
    0x64: "FS segment override (386)",
    0x65: "GS segment override (386)",
    0x66: "operand-size prefix (386)",
    0x67: "address-size prefix (386)",
}
NEWER_OPCODES = {
    0x0F: "0Fh opcode (286 and later)",
    0x60: "pusha (186)",
    0x61: "popa (186)",
    0x62: "bound (186)",
    0x63: "arpl (286)",
    0x68: "push of an immediate (186)",
    0x69: "imul with an immediate (186)",
    0x6A: "push of an immediate (186)",
    0x6B: "imul with an immediate (186)",
    0x6C: "insb (186)",
    0x6D: "insw (186)",
    0x6E: "outsb (186)",
    0x6F: "outsw (186)",
    0xC0: "shift or rotate by an immediate count (186)",
    0xC1: "shift or rotate by an immediate count (186)",
    0xC8: "enter (186)",
    0xC9: "leave (186)",
}


def parse_map(path):
    """The groups and segments (name, class, start, size; a group's class
    is None) and the symbols (address, name) of a wlink map; addresses are
    offsets from the start of the program segment (the PSP)."""
    groups = []
    segments = []
    symbols = []
    section = None
    with open(path, errors="replace") as f:
        for line in f:
            if "|   Groups   |" in line:
                section = "groups"
            elif "|   Segments   |" in line:
                section = "segments"
            elif "|   Memory Map   |" in line:
                section = "symbols"
            if section == "groups":
                m = GROUP_LINE.match(line)
                if m:
                    start = int(m.group(2), 16) * 16 + int(m.group(3), 16)
                    groups.append((m.group(1), None, start, int(m.group(4), 16)))
            elif section == "segments":
                m = SEGMENT_LINE.match(line)
                if m:
                    start = int(m.group(4), 16) * 16 + int(m.group(5), 16)
                    segments.append((m.group(1), m.group(2), start, int(m.group(6), 16)))
            elif section == "symbols":
                if line.startswith("Module:") or line.startswith("Warning!"):
                    continue
                m = SYMBOL_LINE.match(line)
                if m:
                    symbols.append((int(m.group(1), 16) * 16 + int(m.group(2), 16), m.group(3)))
    return groups, segments, symbols


def disassemble(objdump, com, start, stop):
    """The instructions from start to stop: (address, bytes, text)."""
    out = subprocess.run(
        [objdump, "-D", "-b", "binary", "-m", "i8086", "--adjust-vma=0x%x" % LOAD_ADDRESS,
         "--start-address=0x%x" % start, "--stop-address=0x%x" % stop, com],
        check=True, stdout=subprocess.PIPE, universal_newlines=True).stdout
    instructions = []
    for line in out.splitlines():
        m = INSTRUCTION_LINE.match(line)
        if not m:
            continue
        data = bytes(int(b, 16) for b in m.group(2).split())
        if m.group(3) is None and instructions:
            # objdump carries the bytes of a long instruction over to a line of their own.
            address, previous, text = instructions[-1]
            instructions[-1] = (address, previous + data, text)
        else:
            instructions.append((int(m.group(1), 16), data, (m.group(3) or "").strip()))
    return instructions


def newer_than_8086(data):
    """Why an instruction's bytes are not 8086 code, or None."""
    i = 0
    while i < len(data) and data[i] in PREFIXES:
        if data[i] in NEWER_PREFIXES:
            return NEWER_PREFIXES[data[i]]
        i += 1
    if i == len(data):
        return None
    op = data[i]
    if op in NEWER_OPCODES:
        return NEWER_OPCODES[op]
    if op in (0x8C, 0x8E) and i + 1 < len(data) and (data[i + 1] >> 3) & 7 >= 4:
        return "move to or from FS or GS (386)"
    if 0xD8 <= op <= 0xDF:
        return "coprocessor instruction (the program needs no 8087)"
    return None


def code_ranges(segments, symbols):
    """The code as ranges from one symbol to the next."""
    code = [(start, start + size) for name, cls, start, size in segments if cls == "CODE" and size > 0]
    ranges = []
    for low, high in code:
        low = max(low, LOAD_ADDRESS)
        cuts = sorted({low} | {a for a, _ in symbols if low < a < high})
        ranges += list(zip(cuts, cuts[1:] + [high]))
    return ranges


def symbol_at(symbols, address):
    best = None
    for a, name in symbols:
        if a <= address and (best is None or a > best[0]):
            best = (a, name)
    return "%s+%xh" % (best[1], address - best[0]) if best else "?"


def check_instructions(objdump, com, segments, symbols):
    faults = []
    ranges = code_ranges(segments, symbols)
    listing = {r: disassemble(objdump, com, *r) for r in ranges}
    tables = set()
    for instructions in listing.values():
        for _, _, text in instructions:
            m = TABLE_JUMP.search(text)
            if m:
                tables.add(int(m.group(1), 16))
    for table in sorted(tables):
        for r in list(listing):
            if r[0] < table < r[1]:
                listing[(r[0], table)] = disassemble(objdump, com, r[0], table)
                del listing[r]
            elif r[0] == table:
                del listing[r]
    for r in sorted(listing):
        for address, data, text in listing[r]:
            why = newer_than_8086(data)
            if why:
                faults.append("%04Xh (%s): %s  %s: %s" % (
                    address, symbol_at(symbols, address), data.hex(" "), text, why))
    return faults


def main():
    ap = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    ap.add_argument("--com", required=True, help="the program")
    ap.add_argument("--map", required=True, help="its wlink map")
    ap.add_argument("--objdump", default="objdump")
    ap.add_argument("--stack-room", type=lambda s: int(s, 0), default=STACK_ROOM,
                    help="bytes the stack must have (%d unless told)" % STACK_ROOM)
    opts = ap.parse_args()
    name = os.path.basename(opts.com)

    groups, segments, symbols = parse_map(opts.map)
    ends = [a for a, n in symbols if n == "__bss_end"]
    if not segments or not ends:
        print("%s: no segments or no __bss_end in the map %s" % (name, opts.map))
        return 1
    data_end = ends[0]
    size = os.path.getsize(opts.com)
    code = sum(s for _, cls, _, s in segments if cls == "CODE") - LOAD_ADDRESS
    stack_room = STACK_TOP - data_end
    print("%s: %d bytes (code %d, data %d); zeroed data to %04Xh; %d bytes left for the stack" % (
        name, size, code, size - code, data_end, stack_room))

    problems = []
    if stack_room < opts.stack_room:
        problems.append("the program does not fit its 64 KiB segment with room for its stack "
                        "(%d bytes left, %d needed)" % (stack_room, opts.stack_room))
    for group, _, start, group_size in groups:
        if start + group_size > data_end:
            problems.append("group %s ends at %04Xh, beyond the zeroed data (__bss_end): "
                            "a segment the start-up does not know of" % (group, start + group_size))
    for seg, cls, start, seg_size in segments:
        if seg in ("XI", "YI") and seg_size > 0:
            problems.append("static constructors are not run in a .COM program (segment %s)" % seg)
    faults = check_instructions(opts.objdump, opts.com, segments, symbols)
    if faults:
        problems.append("%d instructions newer than the 8086:\n  %s" % (len(faults), "\n  ".join(faults)))
    for p in problems:
        print("%s: %s" % (name, p))
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main())
