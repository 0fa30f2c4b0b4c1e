#!/usr/bin/env python3
"""Writes lzw86_groups.inc (Open Watcom wasm), the groups of TAVIK.COM's
8086 LZW loops and the table of where each is entered, which
lzw86_loops.asm includes (it says how the loops work and holds the rest of
them); and checks the groups against the assembler's listing.

    lzw86_gen.py groups OUTPUT.inc
    lzw86_gen.py check LISTING

A group holds 8 codes of one width (9 to 12) from one bit (0 to gcd(w, 8)
- 1) on: its codes' bodies one after the other, each with its stub (the
rare path of its code) within reach of the short jumps to it, and the
loop's bottom. The generator places the stubs by the lengths of the
instructions, which it writes beside each one; every instruction carries a
label of the offset in its group that the lengths give it
(`at_print_9_0_17`), and `check` compares those with the offsets in the
listing wasm writes (-fl), so that a length written wrong here, too short
or too long, fails the build. Every jump names its size (short, or near
ptr), which wasm would otherwise choose by the distance."""

import math
import re
import sys

WIDTHS = (9, 10, 11, 12)
MODES = ("print", "write")


class Ins:
    """One instruction of a group, its length in bytes, the labels that go
    before it, and the label of the stub it jumps to when it is a short
    jump to one."""

    __slots__ = ("text", "length", "labels", "to_stub")

    def __init__(self, text, length, label=None, to_stub=None):
        self.text = text
        self.length = length
        self.labels = [label] if label else []
        self.to_stub = to_stub


class Jump(Ins):
    """A jump within the group, short where its target is in reach of one
    (2 bytes), else near (3): `place` sets which."""

    __slots__ = ("target",)

    def __init__(self, target, label=None):
        Ins.__init__(self, "", 2, label)
        self.target = target
        self.short(True)

    def short(self, short):
        self.length = 2 if short else 3
        self.text = "jmp     %s %s" % ("short" if short else "near ptr", self.target)


def place(items):
    """The offset of each label in items, the group's jumps made short
    where they reach (all short at first, each one that does not reach made
    near, until none changes, as the assembler does it)."""
    while True:
        starts = {}
        at = 0
        for i in items:
            for label in i.labels:
                starts[label] = at
            at += i.length
        changed = False
        at = 0
        for i in items:
            at += i.length
            if isinstance(i, Jump) and i.length == 2 and not -128 <= starts[i.target] - at <= 127:
                i.short(False)
                changed = True
        if not changed:
            return starts


def si_disp(k):
    return 0 if k == 0 else 1


def shift_right(n):
    """BX shifted right by n (0 or more): a shift by CL takes 4 clocks a
    bit, a shift by 1 two bytes more each (which the queue prefetches while
    the slower instructions around it run)."""
    if n <= 2:
        return [Ins("shr     bx, 1", 2) for _ in range(n)]
    return [Ins("mov     cl, %d" % n, 2), Ins("shr     bx, cl", 2)]


def cut(o, k, w):
    """The instructions that leave 2 x the code at bit o of byte k of the
    group (SI) in BX; CL and AL are free to use."""
    mask2 = ((1 << w) - 1) << 1

    def load(reg, at):
        return Ins("mov     %s, [si%s]" % (reg, "+%d" % at if at else ""), 2 + si_disp(at))
    if o + w <= 16:
        lines = [load("bx", k)]
        if o == 0:
            # Bit 0 is clear after the doubling: only the high byte to mask.
            return lines + [Ins("add     bx, bx", 2), Ins("and     bh, %02Xh" % (mask2 >> 8), 3)]
        if o + w == 16 and o >= 3:
            # The code is the word's top: shifted down, nothing above it.
            return lines + [Ins("mov     cl, %d" % o, 2), Ins("shr     bx, cl", 2), Ins("add     bx, bx", 2)]
        return lines + shift_right(o - 1) + [Ins("and     bx, %05Xh" % mask2, 4)]
    # Three bytes.
    if o + w == 17:
        # One bit in the third byte: rotated in at the top of the word at
        # byte k, which then goes down to the code's place.
        return ([load("bx", k), load("al", k + 2), Ins("shr     al, 1", 2), Ins("rcr     bx, 1", 2)]
                + shift_right(o - 2) + [Ins("and     bl, 0FEh", 3)])
    # The two bytes above byte k, with byte k's top bits shifted in; bit 0
    # is clear after the doubling.
    lines = [load("bx", k + 1), load("al", k)]
    for _ in range(8 - o):
        lines += [Ins("shl     al, 1", 2), Ins("rcl     bx, 1", 2)]
    return lines + [Ins("add     bx, bx", 2), Ins("and     bh, %02Xh" % (mask2 >> 8), 3)]


# The first two bytes of the characters' work of a write group's code (its
# `mov al, byte ptr [bx]`), and what counting puts there: a short jump over
# the rest of that work, the stosw too.
WRITE_SLOT = 0x078A


def characters(name, j, d):
    """A write group's code j: the next entry's last character with the
    first of the one after it (the code's first), and the string's first
    and last characters written (read after the write: a code that names
    the entry it completes finds its last there). Counting jumps from the
    first instruction (labelled for lzw86_counting) past the stosw."""
    return [
        Ins("mov     al, byte ptr [bx]", 2, "count_%s_%d" % (name, j)),
        Ins("mov     ah, al", 2),
        Ins("mov     word ptr [bp+%d], ax" % (d + 1), 3),
        Ins("mov     ah, byte ptr [bx+1]", 3),
        Ins("stosw", 1),
    ]


def count_slot():
    """The word counting writes over WRITE_SLOT: jmp short past the stosw."""
    skip = sum(i.length for i in characters("", 0, 0)[1:])
    return 0xEB | skip << 8


# The first two bytes of a write stub's character work (its `mov [di-1],
# ah`), and what counting puts there: a short jump to the stub's end.
WRITE_STUB = 0x6588


def count_stub():
    """The word counting writes over WRITE_STUB: jmp short to `back`."""
    _, stub = body("write", "x", 9, 0, 0)
    at = next(k for k, i in enumerate(stub) if "stub_x_0" in i.labels)
    back = next(k for k, i in enumerate(stub) if "back_x_0" in i.labels)
    skip = sum(i.length for i in stub[at:back]) - 2
    return 0xEB | skip << 8


def body(mode, name, w, c0, j):
    """The work of the group's code j: its lines, with the short jumps to
    its stub, and its stub's lines."""
    b = c0 + j * w
    o, k = b & 7, b >> 3
    lines = cut(o, k, w)
    if mode == "print":
        # DX: 2 x the clear code. A code above the next entry, the clear
        # code and the end code go back.
        ev = "ev_%s_%d" % (name, j)
        lines += [
            Ins("cmp     bx, bp", 2),
            Ins("ja      short %s" % ev, 2, to_stub=ev),
            Ins("mov     ax, bx", 2),
            Ins("sub     ax, dx", 2),
            Ins("cmp     ax, 2", 3),
            Ins("jbe     short %s" % ev, 2, to_stub=ev),
            Ins("inc     bp", 1),
            Ins("inc     bp", 1),
        ]
        stub = [Ins("mov     ax, %04Xh" % ((j << 8) | b), 3, ev), Ins("jmp     near ptr exit_print", 3)]
        return lines, stub
    d = 2 * j
    long = "long_%s_%d" % (name, j)
    nxt = "code_%s_%d" % (name, j + 1) if j < 7 else "next_%s" % name
    lines += characters(name, j, d) + [
        # The code's length minus 3; the entry after the next one has the
        # code as its prefix and is one character longer.
        Ins("mov     cx, word ptr [bx+TS]", 4),
        Ins("mov     word ptr [bp+TP+%d], bx" % (d + 2), 4),
        Ins("inc     cx", 1),
        Ins("mov     word ptr [bp+TS+%d], cx" % (d + 2), 4),
        # A string of three or more (or a marked code) goes to the stub (the
        # flags are inc's).
        Ins("jg      short %s" % long, 2, to_stub=long),
        Ins("add     di, cx", 2),
    ]
    # CX: the length minus 2; DI: two past the string's start.
    back = "back_%s_%d" % (name, j)
    leave = "leave_%s_%d" % (name, j)
    stub = [
        Ins("add     di, cx", 2, long),
        Ins("cmp     di, dx", 2),
        Ins("ja      short %s" % leave, 2),
        # The last character, and the one before it from the prefix
        # (counting jumps from here to `back`).
        Ins("mov     [di-1], ah", 3, "stub_%s_%d" % (name, j)),
        Ins("mov     bx, word ptr [bx+TP]", 4),
        Ins("mov     al, byte ptr [bx+1]", 3),
        Ins("mov     [di-2], al", 3),
        Ins("dec     cx", 1),
        Ins("jz      short %s" % back, 2),
        Ins("call    walk_rest", 3),
        Jump(nxt, back),
        Ins("mov     ax, %04Xh" % ((j << 8) | b), 3, leave),
        Ins("jmp     near ptr exit_write", 3),
    ]
    return lines, stub


def bottom(mode, name, w, c0):
    """The loop's end: past the group, the stretch (display), the limit.
    The limit first: a group the stretch stops before is one that may run.
    (cmp bp, imm16 written out: its immediate is the group's limit, which
    the way in writes.)"""
    lines = [Ins("add     si, %d" % w, 3, "next_%s" % name)]
    if mode != "print":
        lines += [Ins("add     bp, 16", 3)]
    lines += [Ins("db      81h, 0FDh", 2), Ins("dw      0", 2, "limit_%s" % name),
              Ins("ja      short end_%s" % name, 2)]
    if mode != "print":
        # (Counting, DI here is 16 short of where the group's strings end:
        # lzw86_counting makes the lea's SLACK 16 more, and the jump back
        # one to the `add di, 16` before the group.)
        lines += [Ins("lea     ax, [di+SLACK]", 3, "ends_%s" % name), Ins("cmp     ax, dx", 2),
                  Ins("jae     short full_%s" % name, 2)]
    lines += [Jump("grp_%s" % name, "loop_%s" % name)]
    if mode != "print":
        # The next stretch goes on with this group where it stopped.
        lines += [Ins("mov     word ptr cs:lzw86_state.st_resume, offset DGROUP:grp_%s" % name, 7,
                      "full_%s" % name),
                  Ins("mov     ax, %04Xh" % c0, 3), Ins("jmp     near ptr exit_stretch", 3)]
    lines += [Ins("mov     ax, %04Xh" % c0, 3, "end_%s" % name),
              Ins("jmp     near ptr group_end_%s" % mode, 3)]
    return lines


def layout(mode, w, c0):
    """The group's name and its instructions in their order: the stubs of
    its first codes before it, of its middle codes in one block in its
    middle (behind a jump over it), of its last codes after its end, each
    within reach of the short jumps of its code's body."""
    name = "%s_%d_%d" % (mode, w, c0)

    def arrange(split, before, middle):
        bodies, stubs = zip(*(body(mode, name, w, c0, j) for j in range(8)))
        items = [i for j in before for i in stubs[j]]
        for j in range(8):
            first = Ins(bodies[j][0].text, bodies[j][0].length, "code_%s_%d" % (name, j))
            if j == 0:
                first.labels.insert(0, "grp_%s" % name)
                if mode != "print":
                    # Where a counting group jumps back to (after a stub's
                    # jump: nothing else reaches it).
                    items += [Ins("add     di, 16", 3, "counted_%s" % name)]
            items += [first] + list(bodies[j][1:])
            if j == split and middle:
                block = [i for m in middle for i in stubs[m]]
                items += [Jump("code_%s_%d" % (name, j + 1))] + block
        items += bottom(mode, name, w, c0)
        for j in range(8):
            if j not in before and j not in middle:
                items += stubs[j]
        return items

    def reaches(items):
        starts = place(items)
        jumps = []
        at = 0
        for i in items:
            at += i.length
            if i.to_stub:
                jumps.append((at, i.to_stub))
        return all(-128 <= starts[stub] - end <= 127 for end, stub in jumps)

    # The print stubs are small: the first two before, four in the middle,
    # the last two after. The display stubs where they reach.
    choices = [(3, [0, 1], [2, 3, 4, 5])]
    if mode != "print":
        choices = [(split, list(range(nb)), list(range(nb, 8 - na)))
                   for split in (3, 2, 4) for nb in (2, 1, 3) for na in (2, 1, 3)]
    for split, before, middle in choices:
        items = arrange(split, before, middle)
        if reaches(items):
            return name, items
    raise SystemExit("lzw86_gen.py: no place for the stubs of %s" % name)


def groups():
    return [layout(mode, w, c0) for mode in MODES for w in WIDTHS for c0 in range(math.gcd(w, 8))]


def offset_label(name, at):
    return "at_%s_%d" % (name, at)


def write_groups(target):
    out = ["; Written by lzw86_gen.py: the groups of TAVIK.COM's 8086 LZW loops",
           "; (lzw86_loops.asm), each instruction labelled with its offset in",
           "; its group, and the table of where a code enters them.",
           "_TEXT   segment word public 'CODE'",
           ""]
    for name, items in groups():
        mode, w, c0 = name.split("_")
        out.append("; %s: codes of %s bits, the group's first at bit %s" % (mode, w, c0))
        # Public, so that the link map (and the clock model's profile) has it.
        out.append("        public  grp_%s" % name)
        at = 0
        for i in items:
            for label in i.labels:
                out.append("%s:" % label)
            out.append("%s: %s" % (offset_label(name, at), i.text))
            at += i.length
        out.append("%s:" % offset_label(name, at))
        out.append("")
    out.append("_TEXT   ends")
    out.append("")
    # The dispatch table, by mode, width - 9 and the code's bit: where the
    # code begins, its byte in its group, how far the group's first entry
    # lies before the code's (x 2), and where the group keeps its limit.
    out.append("_DATA   segment word public 'DATA'")
    out.append("entries label word")
    for mode in MODES:
        for w in WIDTHS:
            g = math.gcd(w, 8)
            for o in range(8):
                c0 = o % g
                j = next(j for j in range(8) if (c0 + j * w) % 8 == o)
                k = (c0 + j * w) >> 3
                out.append("        dw      code_%s_%d_%d_%d" % (mode, w, c0, j))
                out.append("        db      %d, %d" % (k, 2 * j))
                out.append("        dw      limit_%s_%d_%d" % (mode, w, c0))
    # Where counting patches the write groups (lzw86_counting).
    out.append("count_slots label word")
    slots = 0
    for name, items in groups():
        if name.startswith("write_"):
            for j in range(8):
                out.append("        dw      count_%s_%d, stub_%s_%d" % (name, j, name, j))
                slots += 1
    out.append("COUNTED_SLOTS equ %d" % slots)
    ends = 0
    for name, items in groups():
        if name.startswith("write_"):
            loop = next(i for i in items if "loop_%s" % name in i.labels)
            if loop.length != 3:
                raise SystemExit("lzw86_gen.py: the jump back of %s is not a near one" % name)
            out.append("        dw      ends_%s, loop_%s" % (name, name))
            ends += 1
    out.append("COUNTED_ENDS equ %d" % ends)
    out.append("WRITE_SLOT equ %04Xh" % WRITE_SLOT)
    out.append("COUNT_SLOT equ %04Xh" % count_slot())
    out.append("WRITE_STUB equ %04Xh" % WRITE_STUB)
    out.append("COUNT_STUB equ %04Xh" % count_stub())
    out.append("_DATA   ends")
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


def check(listing):
    """Every offset label's place in wasm's listing against the offset the
    lengths give it, from its group's first label."""
    found = {}
    with open(listing, errors="replace") as f:
        for line in f:
            m = re.match(r"(at_\w+)[ .]+(?:L Near|Byte|Word) +([0-9A-F]+) ", line)
            if m:
                found[m.group(1)] = int(m.group(2), 16)
    wrong = []
    for name, items in groups():
        base = found.get(offset_label(name, 0))
        at = 0
        for i in items + [Ins("(the group's end)", 0)]:
            label = offset_label(name, at)
            if base is None or label not in found:
                wrong.append("%s: no label %s in the listing" % (name, label))
                break
            if found[label] - base != at:
                wrong.append("%s: `%s` at %d, the listing has it at %d: a length before it is wrong"
                             % (name, i.text, at, found[label] - base))
                break
            at += i.length
    if wrong:
        sys.stderr.write("lzw86_gen.py: the groups' lengths do not match %s:\n  %s\n" % (listing, "\n  ".join(wrong)))
        return 1
    return 0


def main():
    if len(sys.argv) != 3 or sys.argv[1] not in ("groups", "check"):
        sys.stderr.write("usage: lzw86_gen.py groups OUTPUT.inc | check LISTING\n")
        return 2
    if sys.argv[1] == "groups":
        write_groups(sys.argv[2])
        return 0
    return check(sys.argv[2])


if __name__ == "__main__":
    sys.exit(main())
