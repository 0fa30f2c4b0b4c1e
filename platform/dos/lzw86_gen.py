#!/usr/bin/env python3
"""Writes lzw86.asm (Open Watcom wasm), the per-code loops of TAVIK.COM's
LZW decoder.

The loops are written out for the 8088, where every byte an instruction
takes or moves costs 4 clocks: the decoder's state lives in registers, and
the code is cut from the data without shifting a window. Codes of width w
(9 to 12: a photo's) come 8 to a group of w bytes, so within a group every
code's byte and bit are constants; a group is written out for each bit at
which it can begin (gcd(w, 8) of them), its 8 codes one after the other,
and loops on itself. Where no whole group fits (near the end of the data,
and the codes up to the entry whose addition widens them) one code at a
time is cut with shifts and taken the same way. In the display loops, in
registers:

    SI  the group's first byte          BX  2 x the code
    BP  2 x the entry the group's first code completes (the table's next
        entry); code j completes entry BP/2 + j
    DI  where the string's first character goes
    DX  16 bytes past the end of the stretch of the row being written (or
        of the room that a stretch off the page is written into)
    AX, CX  what the code needs on the way

The table (lzw86.cpp holds the rules it keeps) has three word arrays
indexed by 2 x the code: the entry whose string is this one's without its
last character (x 2), the string's length minus 3, and its first and last
characters (one byte each). When a code arrives, its entry's first
character is already known, also for the entry the code completes itself:
each code completes the table's next entry with its own first character
and sets up the one after it (the code as its prefix, the code's first
character as its first, the code's length). Every entry beyond the next one
has 4000h as its length minus 3, as have the clear and end codes.

A code's string is written as its first two characters at once (the first
and the last: the whole string when it has one or two). Only a string of
three or more characters, or a code marked 4000h, takes a branch: to the
code's own stub, which checks that the string ends no more than 16 bytes
past the stretch (else it leaves the code to the C++ side, not taken) and
writes the rest of it along the prefixes. A string of one or two
characters is not checked: the stretch is checked once a group, and what
was written past its end (at most 30 bytes, within the room the row keeps
past every stretch) is the next stretch's to place.

    lzw86_gen.py OUTPUT.asm
"""

import math
import sys

WIDTHS = (9, 10, 11, 12)
# DX is this many bytes past the stretch's end: a string of three or more
# characters is written while it ends no further than that; the stretch
# itself ends SLACK bytes before DX.
SLACK = 16
MODES = ("print", "write")
MARK = 0x4000

out = []


def emit(line=""):
    out.append(line)


# Each instruction is written with its length in bytes, so that the stubs of
# a group can be placed within reach of its short jumps (wasm refuses a
# short jump that does not reach, so a wrong length fails the build).

def si_disp(k):
    return 0 if k == 0 else 1


def shift_right(n):
    """BX shifted right by n (0 or more): a shift by CL takes 4 clocks a
    bit, a shift by 1 two bytes more each (which the queue prefetches while
    the slower instructions around it run)."""
    if n <= 2:
        return [("shr     bx, 1", 2)] * n
    return [("mov     cl, %d" % n, 2), ("shr     bx, cl", 2)]


def cut(o, k, w):
    """(text, bytes) of the instructions that leave 2 x the code at bit o
    of byte k of the group (SI) in BX; CL and AL are free to use."""
    mask2 = ((1 << w) - 1) << 1
    def load(reg, at):
        return ("mov     %s, [si%s]" % (reg, "+%d" % at if at else ""), 2 + si_disp(at))
    lines = []
    if o + w <= 16:
        lines.append(load("bx", k))
        if o == 0:
            # Bit 0 is clear after the doubling: only the high byte to mask.
            return lines + [("add     bx, bx", 2), ("and     bh, %02Xh" % (mask2 >> 8), 3)]
        if o + w == 16 and o >= 3:
            # The code is the word's top: shifted down, nothing above it.
            return lines + [("mov     cl, %d" % o, 2), ("shr     bx, cl", 2), ("add     bx, bx", 2)]
        return lines + shift_right(o - 1) + [("and     bx, %05Xh" % mask2, 4)]
    # Three bytes.
    if o + w == 17:
        # One bit in the third byte: rotated in at the top of the word at
        # byte k, which then goes down to the code's place.
        return [load("bx", k), load("al", k + 2), ("shr     al, 1", 2), ("rcr     bx, 1", 2),
                ] + shift_right(o - 2) + [("and     bl, 0FEh", 3)]
    # The two bytes above byte k, with byte k's top bits shifted in; bit 0
    # is clear after the doubling.
    lines = [load("bx", k + 1), load("al", k)]
    for _ in range(8 - o):
        lines += [("shl     al, 1", 2), ("rcl     bx, 1", 2)]
    return lines + [("add     bx, bx", 2), ("and     bh, %02Xh" % (mask2 >> 8), 3)]


def body(mode, name, w, c0, j):
    """The work of the group's code j: (lines, the place of its one short
    jump to its stub among them, the stub's lines)."""
    b = c0 + j * w
    o, k = b & 7, b >> 3
    lines = cut(o, k, w)
    stub = []
    if mode == "print":
        # DX: 2 x the clear code. A code above the next entry, the clear
        # code and the end code go back.
        ev = "ev_%s_%d" % (name, j)
        lines += [
            ("cmp     bx, bp", 2),
            ("ja      short %s" % ev, 2),
            ("mov     ax, bx", 2),
            ("sub     ax, dx", 2),
            ("cmp     ax, 2", 3),
            ("jbe     short %s" % ev, 2),
            ("inc     bp", 1),
            ("inc     bp", 1),
        ]
        stub = [("%s:   mov     ax, %04Xh" % (ev, (j << 8) | b), 3), ("        jmp     exit_print", 3)]
        return lines, stub
    d = 2 * j
    long = "long_%s_%d" % (name, j)
    nxt = "code_%s_%d" % (name, j + 1) if j < 7 else "next_%s" % name
    lines += [
        # The code's length minus 3, and the next entry's last character
        # with the first of the one after it: the code's first.
        ("mov     cx, word ptr [bx+TS]", 4),
        ("mov     al, byte ptr [bx]", 2),
        ("mov     ah, al", 2),
        ("mov     word ptr [bp+%d], ax" % (d + 1), 3),
        ("mov     word ptr [bp+TP+%d], bx" % (d + 2), 4),
        # The string's first and last characters (read after the write: a
        # code that names the entry it completes finds its last there).
        ("mov     ah, byte ptr [bx+1]", 3),
        ("stosw", 1),
        # The entry after the next one is one character longer than the
        # code; a string of three or more (or a marked code) goes to the stub.
        ("inc     cx", 1),
        ("mov     word ptr [bp+TS+%d], cx" % (d + 2), 4),
        ("jg      short %s" % long, 2),
        ("add     di, cx", 2),
    ]
    # CX: the length minus 2; DI: two past the string's start.
    back = "back_%s_%d" % (name, j)
    leave = "leave_%s_%d" % (name, j)
    stub = [
        ("%s:" % long, 0),
        ("        add     di, cx", 2),
        ("        cmp     di, dx", 2),
        ("        ja      short %s" % leave, 2),
        # The last character, and the one before it from the prefix.
        ("        mov     [di-1], ah", 3),
        ("        mov     bx, word ptr [bx+TP]", 4),
        ("        mov     al, byte ptr [bx+1]", 3),
        ("        mov     [di-2], al", 3),
        ("        dec     cx", 1),
        ("        jz      short %s" % back, 2),
        ("        call    walk_rest", 3),
        ("%s:  jmp     %s" % (back, nxt), 3),
        ("%s: mov     ax, %04Xh" % (leave, (j << 8) | b), 3),
        ("        jmp     exit_write", 3),
    ]
    return lines, stub


def size(lines):
    return sum(n for _, n in lines)


def group(mode, w, c0):
    name = "%s_%d_%d" % (mode, w, c0)
    bodies = []
    stubs = []
    for j in range(8):
        lines, stub = body(mode, name, w, c0, j)
        bodies.append(lines)
        stubs.append(stub)
    # The loop's end: past the group, the stretch (display), the limit.
    # The limit first: a group the stretch stops before is one that may run.
    # (cmp bp, imm16 written out: its immediate is the group's limit.)
    bottom = [("add     si, %d" % w, 3)]
    if mode != "print":
        bottom += [("add     bp, 16", 3)]
    bottom += [("db      81h, 0FDh", 2), ("limit_%s dw 0" % name, 2), ("ja      short end_%s" % name, 2)]
    if mode != "print":
        bottom += [("lea     ax, [di+%d]" % SLACK, 3), ("cmp     ax, dx", 2), ("jae     short full_%s" % name, 2)]
    bottom += [("jmp     grp_%s" % name, 3)]
    ends = []
    if mode != "print":
        # The next stretch goes on with this group where it stopped.
        ends += [("full_%s: mov     word ptr cs:lzw86_state.st_resume, offset DGROUP:grp_%s" % (name, name), 7),
                 ("        mov     ax, %04Xh" % c0, 3), ("        jmp     exit_stretch", 3)]
    ends += [("end_%s:  mov     ax, %04Xh" % (name, c0), 3), ("        jmp     group_end_%s" % mode, 3)]

    # Where each code's stub goes: before the group, in one block in its
    # middle (behind a jump over it), or after its end; the display stubs
    # within reach of the short jump that ends their code's body, save its
    # last instruction. The print stubs are small: the first two before,
    # four in the middle, the last two after.
    def reaches(split, before, middle):
        place = {}
        at = sum(size(stubs[j]) for j in before)
        off = 0
        for j in before:
            place[j] = off
            off += size(stubs[j])
        jump_end = {}
        for j in range(8):
            at += size(bodies[j])
            jump_end[j] = at - 2
            if j == split:
                at += 3
                for m in middle:
                    place[m] = at
                    at += size(stubs[m])
        at += size(bottom) + size(ends)
        for j in range(8):
            if j not in place:
                place[j] = at
                at += size(stubs[j])
        return all(-128 <= place[j] - jump_end[j] <= 127 for j in range(8))

    chosen = (3, [0, 1], [2, 3, 4, 5])
    if mode != "print":
        chosen = None
        for split in (3, 2, 4):
            for nb in (2, 1, 3):
                for na in (2, 1, 3):
                    before = list(range(nb))
                    middle = [j for j in range(nb, 8 - na)]
                    if not chosen and reaches(split, before, middle):
                        chosen = (split, before, middle)
        if not chosen:
            raise SystemExit("lzw86_gen.py: no place for the stubs of %s" % name)
    split, before, middle = chosen

    emit("; %s: codes of %d bits, the group's first at bit %d" % (mode, w, c0))
    for j in before:
        for text, _ in stubs[j]:
            emit(text)
    # Public, so that the link map (and the clock model's profile) has it.
    emit("        public  grp_%s" % name)
    emit("grp_%s:" % name)
    for j in range(8):
        emit("code_%s_%d:" % (name, j))
        for text, _ in bodies[j]:
            emit("        " + text)
        if j == split and middle:
            emit("        jmp     code_%s_%d" % (name, j + 1))
            for m in middle:
                for text, _ in stubs[m]:
                    emit(text)
    emit("next_%s:" % name)
    for text, _ in bottom:
        emit("        " + text)
    for text, _ in ends:
        emit(text)
    for j in range(8):
        if j not in before and j not in middle:
            for text, _ in stubs[j]:
                emit(text)
    emit()


# The table's arrays, from its start: the characters first, so that a
# register that holds 2 x a code reaches them with no displacement or one
# byte of it; two bytes that completing the last entry writes; the lengths
# minus 3; the prefixes.
TC, TS, TP = 0, 8194, 8194 + 8192
TABLE_BYTES = TP + 8192


def main():
    target = sys.argv[1]
    emit("; Written by lzw86_gen.py: the per-code loops of TAVIK.COM's LZW")
    emit("; decoder (see there).")
    emit("        .8086")
    emit("DGROUP  group   _TEXT, _DATA, _LZWTAB, _BSS")
    emit("TS      equ     %d" % TS)
    emit("TP      equ     %d" % TP)
    emit()
    emit("; The string table (lzw86.cpp's Lzw86Table), in a segment of its own at")
    emit("; a paragraph (startup.asm places it before the zeroed data: it is")
    emit("; written before it is read). The loops run with DS and ES at its")
    emit("; first paragraph, and SS too (the stack at the same place), so that a")
    emit("; register that holds 2 x a code reaches the characters with no more")
    emit("; than a byte of displacement; the data and the row, which lie above")
    emit("; it, with their offsets less its own; the state through CS.")
    emit("_LZWTAB segment para public 'BSS'")
    emit("        public  lzw86_table")
    emit("lzw86_table label byte")
    emit("tab_chars db      %d dup (?)" % TS)
    emit("tab_s   dw      4096 dup (?)")
    emit("tab_prefix dw   4096 dup (?)")
    emit("_LZWTAB ends")
    emit()
    emit("_TEXT   segment word public 'CODE'")
    emit("        assume  cs:DGROUP, ds:nothing, es:nothing, ss:nothing")
    emit()
    emit("lzw86_state_t struc")
    emit("st_p       dw      ?       ; the next code's byte")
    emit("st_bit     dw      ?       ; the bit of it where the code begins")
    emit("st_width   dw      ?       ; 1 to 12")
    emit("st_next2   dw      ?       ; 2 x the entry the next code completes")
    emit("st_write_at dw     ?       ; where the next character goes")
    emit("st_stretch_end dw  ?       ; one past the stretch's last column")
    emit("st_end     dw      ?       ; the end of the data (from the table's paragraph)")
    emit("st_mode    dw      ?       ; 0 print, 1 write")
    emit("st_clear2  dw      ?       ; 2 x the clear code")
    emit("st_walk_limit dw   ?       ; strings that end here or before are not walked (the same)")
    emit("st_raw_end dw      ?       ; the end of the file buffer's unread bytes (the same)")
    emit("st_more    dw      ?       ; 1: the file may hold more")
    emit("st_mask2   dw      ?       ; set by the width: a code's mask x 2")
    emit("st_widen_bp dw     ?       ; BP once the entry at the growth limit is completed")
    emit("st_group_last dw   ?       ; the last BP at which a group completes no entry from there on")
    emit("st_entries dw      ?       ; the groups' dispatch table of the mode and width")
    emit("st_width_set dw    ?       ; the width these were set for (the mode is the run's)")
    emit("st_resume  dw      ?       ; the group to go on with, after a stretch written at its end")
    emit("lzw86_state_t ends")
    emit()
    emit("        public  lzw86_run_")
    emit("; Decodes from the state on: the groups of the state's mode, width and")
    emit("; bit where a whole group fits the data and completes no entry at the")
    emit("; widening, else one code at a time, of any width, itself widening the")
    emit("; codes. It stops with AX = 0 where the data hold no whole code, 1 at")
    emit("; a code it leaves to the caller, not taken (the clear and end codes, a")
    emit("; code the table does not hold, a full table, a string that does not")
    emit("; end within the stretch), 2 once the stretch is written (and up to 15")
    emit("; characters past it); the state then tells where.")
    emit("lzw86_run_:")
    emit("        push    bp")
    emit("        push    ds")
    emit("        mov     ax, offset DGROUP:lzw86_table")
    emit("        mov     cl, 4")
    emit("        shr     ax, cl")
    emit("        mov     bx, cs")
    emit("        add     ax, bx")
    emit("        mov     ds, ax")
    emit("        mov     es, ax")
    emit("        cli")
    emit("        mov     ss, ax")
    emit("        sub     sp, offset DGROUP:lzw86_table")
    emit("        sti")
    emit("        mov     si, cs:lzw86_state.st_p")
    emit("        sub     si, offset DGROUP:lzw86_table")
    emit("        mov     bp, cs:lzw86_state.st_next2")
    emit("        mov     di, cs:lzw86_state.st_write_at")
    emit("        sub     di, offset DGROUP:lzw86_table")
    emit("        mov     ax, cs:lzw86_state.st_width")
    emit("        cmp     ax, cs:lzw86_state.st_width_set")
    emit("        je      width_known")
    emit("        call    set_width")
    emit("width_known:")
    emit("        cmp     cs:lzw86_state.st_mode, 0")
    emit("        jne     run_write")
    emit("        mov     dx, cs:lzw86_state.st_clear2")
    emit("        jmp     dispatch_print")
    emit("run_write:")
    emit("        mov     dx, cs:lzw86_state.st_stretch_end")
    emit("        sub     dx, offset DGROUP:lzw86_table")
    emit("; After a stretch written at a group's end, the group goes on (its")
    emit("; limit and everything but the stretch are as they were).")
    emit("        xor     ax, ax")
    emit("        xchg    ax, cs:lzw86_state.st_resume")
    emit("        or      ax, ax")
    emit("        jz      dispatch_write")
    emit("        jmp     ax")
    emit()
    emit("; What the width sets: the mask of a code (x 2), BP once the entry at")
    emit("; the growth limit is completed (FFFFh at 12 bits: none), the last BP")
    emit("; at which a group may begin (completing no entry from there on), and")
    emit("; the groups' dispatch table of the mode and width (0 below 9 bits).")
    emit("set_width:")
    emit("        mov     cx, cs:lzw86_state.st_width")
    emit("        mov     cs:lzw86_state.st_width_set, cx")
    emit("        mov     ax, 2")
    emit("        shl     ax, cl")
    emit("        mov     bx, ax")
    emit("        dec     bx")
    emit("        dec     bx")
    emit("        mov     cs:lzw86_state.st_mask2, bx")
    emit("        mov     cs:lzw86_state.st_widen_bp, ax")
    emit("        sub     ax, 18")
    emit("        mov     cs:lzw86_state.st_group_last, ax")
    emit("        xor     bx, bx")
    emit("        cmp     cl, 9")
    emit("        jb      width_set")
    emit("        mov     bx, cs:lzw86_state.st_mode")
    emit("        shl     bx, 1")
    emit("        shl     bx, 1")
    emit("        add     bx, cx")
    emit("        sub     bx, 9")
    emit("        mov     cl, 4")
    emit("        shl     bx, cl")
    emit("        mov     ax, bx")
    emit("        add     bx, bx")
    emit("        add     bx, ax")
    emit("        add     bx, offset entries")
    emit("        cmp     cs:lzw86_state.st_width, 12")
    emit("        jb      width_set")
    emit("        mov     cs:lzw86_state.st_widen_bp, 0FFFFh")
    emit("width_set:")
    emit("        mov     cs:lzw86_state.st_entries, bx")
    emit("        ret")
    emit()
    for mode in MODES:
        write = mode == "write"
        emit("; %s: SI the code's byte, st_bit its bit, BP 2 x the entry it completes." % mode)
        emit("dispatch_%s:" % mode)
        emit("; Too few bytes left for a group: the next sub-block joined first.")
        emit("        mov     ax, cs:lzw86_state.st_end")
        emit("        sub     ax, si")
        emit("        cmp     ax, 25")
        emit("        jae     joined_%s" % mode)
        emit("        call    join_block")
        emit("        jnc     dispatch_%s" % mode)
        emit("; Not joined for want of the rest of the sub-block: back for more of")
        emit("; the file, while it may have more (else on to the end of the data).")
        emit("        or      al, al")
        emit("        jz      joined_%s" % mode)
        emit("        cmp     cs:lzw86_state.st_more, 0")
        emit("        je      joined_%s" % mode)
        emit("        xor     ax, ax")
        emit("        jmp     stop")
        emit("joined_%s:" % mode)
        if write:
            emit("        lea     ax, [di+%d]" % SLACK)
            emit("        cmp     ax, dx")
            emit("        jb      room_%s" % mode)
            emit("        mov     ax, 2")
            emit("        jmp     stop")
            emit("room_%s:" % mode)
        emit("        mov     bx, cs:lzw86_state.st_entries")
        emit("        or      bx, bx")
        emit("        jz      single_%s" % mode)
        emit("; The group of this code: its first byte and entry; a whole group in")
        emit("; the data (a group that begins at bit 1 or later ends in the byte")
        emit("; after its w), and its codes short of the widening.")
        emit("        mov     ax, cs:lzw86_state.st_bit")
        emit("        add     ax, ax")
        emit("        add     bx, ax")
        emit("        add     ax, ax")
        emit("        add     bx, ax")
        emit("        mov     cx, word ptr cs:[bx+2]")
        emit("        xor     ah, ah")
        emit("        mov     al, cl")
        emit("        sub     si, ax")
        emit("        mov     al, ch")
        emit("        sub     bp, ax")
        emit("        mov     ax, cs:lzw86_state.st_end")
        emit("        sub     ax, si")
        emit("        dec     ax")
        emit("        js      no_group_%s" % mode)
        emit("        div     byte ptr cs:lzw86_state.st_width")
        emit("        sub     al, 1")
        emit("        jb      no_group_%s" % mode)
        emit("; The last group's first entry: the data's, or the widening's.")
        emit("        xor     ah, ah")
        for _ in range(4):
            emit("        add     ax, ax")
        emit("        add     ax, bp")
        emit("        cmp     ax, cs:lzw86_state.st_group_last")
        emit("        jbe     limit_%s" % mode)
        emit("        mov     ax, cs:lzw86_state.st_group_last")
        emit("limit_%s:" % mode)
        emit("        cmp     bp, ax")
        emit("        ja      no_group_%s" % mode)
        emit("; The limit becomes the immediate of the group's compare at its end.")
        emit("        push    bx")
        emit("        mov     bx, word ptr cs:[bx+4]")
        emit("        mov     word ptr cs:[bx], ax")
        emit("        pop     bx")
        if not write:
            emit("; Print mode counts its codes one by one: BP is the code's entry.")
            emit("        mov     al, ch")
            emit("        xor     ah, ah")
            emit("        add     bp, ax")
        emit("        jmp     word ptr cs:[bx]")
        emit("; No whole group from this code: its byte and entry back.")
        emit("no_group_%s:" % mode)
        emit("        xor     ah, ah")
        emit("        mov     al, cl")
        emit("        add     si, ax")
        emit("        mov     al, ch")
        emit("        add     bp, ax")
        emit()
        emit("; One code, at any width: taken here unless the caller is to take it.")
        emit("; Single codes go on until the codes widen (or stop).")
        emit("single_%s:" % mode)
        if write:
            emit("        lea     ax, [di+%d]" % SLACK)
            emit("        cmp     ax, dx")
            emit("        jb      single_room")
            emit("        mov     ax, 2")
            emit("        jmp     stop")
            emit("single_room:")
        emit("        cmp     bp, %d" % (2 * 4096))
        emit("        jae     leave_code")
        emit("        mov     ax, cs:lzw86_state.st_bit")
        emit("        add     ax, cs:lzw86_state.st_width")
        emit("        add     ax, 7")
        emit("        mov     cl, 3")
        emit("        shr     ax, cl")
        emit("        add     ax, si")
        emit("        cmp     ax, cs:lzw86_state.st_end")
        emit("        jbe     cut_%s" % mode)
        emit("        call    join_block")
        emit("        jnc     single_%s" % mode)
        emit("        xor     ax, ax")
        emit("        jmp     stop")
        emit("; The bits from st_bit of the byte at SI on, the width's low ones, x 2.")
        emit("cut_%s:" % mode)
        emit("        mov     bx, [si]")
        emit("        mov     al, [si+2]")
        emit("        mov     cx, cs:lzw86_state.st_bit")
        emit("        jcxz    shifted_%s" % mode)
        emit("shift_%s:" % mode)
        emit("        shr     al, 1")
        emit("        rcr     bx, 1")
        emit("        loop    shift_%s" % mode)
        emit("shifted_%s:" % mode)
        emit("        add     bx, bx")
        emit("        and     bx, cs:lzw86_state.st_mask2")
        if not write:
            emit("        cmp     bx, bp")
            emit("        ja      leave_code")
            emit("        mov     ax, bx")
            emit("        sub     ax, dx")
            emit("        cmp     ax, 2")
            emit("        jbe     leave_code")
        else:
            emit("; The string must end within the stretch (a marked code does not:")
            emit("; its length is too great).")
            emit("        mov     cx, word ptr [bx+TS]")
            emit("        mov     ax, di")
            emit("        add     ax, cx")
            emit("        add     ax, 3")
            emit("        cmp     ax, dx")
            emit("        ja      leave_code")
            emit("        mov     al, byte ptr [bx]")
            emit("        mov     ah, al")
            emit("        mov     word ptr [bp+1], ax")
            emit("        inc     cx")
            emit("        cmp     bp, %d" % (2 * 4094))
            emit("        ja      single_string")
            emit("        mov     word ptr [bp+TP+2], bx")
            emit("        mov     word ptr [bp+TS+2], cx")
            emit("single_string:")
            emit("        mov     ah, byte ptr [bx+1]")
            emit("        stosw")
            emit("        add     di, cx")
            emit("        or      cx, cx")
            emit("        jle     taken_write")
            emit("        mov     [di-1], ah")
            emit("        mov     bx, word ptr [bx+TP]")
            emit("        mov     al, byte ptr [bx+1]")
            emit("        mov     [di-2], al")
            emit("        dec     cx")
            emit("        jz      taken_write")
            emit("        call    walk_rest")
        emit("taken_%s:" % mode)
        emit("        inc     bp")
        emit("        inc     bp")
        emit("; Past the code.")
        emit("        mov     ax, cs:lzw86_state.st_bit")
        emit("        add     ax, cs:lzw86_state.st_width")
        emit("        mov     bx, ax")
        emit("        and     ax, 7")
        emit("        mov     cs:lzw86_state.st_bit, ax")
        emit("        shr     bx, 1")
        emit("        shr     bx, 1")
        emit("        shr     bx, 1")
        emit("        add     si, bx")
        emit("; The entry just completed at the growth limit widens the codes.")
        emit("        cmp     bp, cs:lzw86_state.st_widen_bp")
        emit("        je      widen_%s" % mode)
        emit("        jmp     single_%s" % mode)
        emit("widen_%s:" % mode)
        emit("        inc     cs:lzw86_state.st_width")
        emit("        call    set_width")
        emit("        jmp     dispatch_%s" % mode)
        emit("; A group's end at its limit: SI and BP the next group's, AX its bit.")
        emit("group_end_%s:" % mode)
        emit("        mov     cs:lzw86_state.st_bit, ax")
        emit("        jmp     dispatch_%s" % mode)
        emit()
    emit("; A code left to the caller from a group: AL its bit from the group's")
    emit("; first, AH its place in the group. Display: DI as after the code's")
    emit("; stosw and CX added (CX the length minus 2), BP the group's first entry.")
    emit("exit_write:")
    emit("        sub     di, cx")
    emit("        dec     di")
    emit("        dec     di")
    emit("        mov     cl, ah")
    emit("        xor     ch, ch")
    emit("        add     bp, cx")
    emit("        add     bp, cx")
    emit("exit_print:")
    emit("        xor     ah, ah")
    emit("        mov     cx, ax")
    emit("        and     al, 7")
    emit("        mov     cs:lzw86_state.st_bit, ax")
    emit("        shr     cx, 1")
    emit("        shr     cx, 1")
    emit("        shr     cx, 1")
    emit("        add     si, cx")
    emit("leave_code:")
    emit("        mov     ax, 1")
    emit("        jmp     stop")
    emit("; The stretch written, at a group's end: AX the next group's bit.")
    emit("exit_stretch:")
    emit("        mov     cs:lzw86_state.st_bit, ax")
    emit("        mov     ax, 2")
    emit("stop:")
    emit("        add     si, offset DGROUP:lzw86_table")
    emit("        add     di, offset DGROUP:lzw86_table")
    emit("        mov     cs:lzw86_state.st_p, si")
    emit("        mov     cs:lzw86_state.st_next2, bp")
    emit("        mov     cs:lzw86_state.st_write_at, di")
    emit("        mov     bx, cs")
    emit("        cli")
    emit("        mov     ss, bx")
    emit("        add     sp, offset DGROUP:lzw86_table")
    emit("        sti")
    emit("        pop     ds")
    emit("        push    ds")
    emit("        pop     es")
    emit("        pop     bp")
    emit("        ret")
    emit()
    emit("; Joins the sub-block whose length byte is at st_end to the data when")
    emit("; the buffer holds all of it (below st_raw_end): the bytes from SI to")
    emit("; the length byte move up by one, over it. The carry is set when it")
    emit("; cannot: with AL = 0 at the zero-length sub-block that closes the")
    emit("; data, else for one the buffer does not yet hold whole.")
    emit("join_block:")
    emit("        mov     bx, cs:lzw86_state.st_end")
    emit("        mov     al, 1")
    emit("        cmp     bx, cs:lzw86_state.st_raw_end")
    emit("        jae     no_join")
    emit("        mov     al, [bx]")
    emit("        or      al, al")
    emit("        jz      no_join")
    emit("        xor     ah, ah")
    emit("        add     ax, bx")
    emit("        inc     ax")
    emit("        cmp     ax, cs:lzw86_state.st_raw_end")
    emit("        ja      no_join")
    emit("        mov     cs:lzw86_state.st_end, ax")
    emit("        push    di")
    emit("        mov     cx, bx")
    emit("        sub     cx, si")
    emit("        mov     di, bx")
    emit("        lea     si, [bx-1]")
    emit("        std")
    emit("        rep     movsb")
    emit("        cld")
    emit("        pop     di")
    emit("        add     si, 2")
    emit("        clc")
    emit("        ret")
    emit("no_join:")
    emit("        stc")
    emit("        ret")
    emit()
    emit("; The characters of a string of four or more from the third last to")
    emit("; the second, along the prefixes: BX 2 x the entry of all but the")
    emit("; string's last character, CX how many (1 or more), DI past the")
    emit("; string's end. None that ends within a stretch off the page (written")
    emit("; into room nothing reads).")
    emit("        public  walk_rest")
    emit("walk_rest:")
    emit("        cmp     di, cs:lzw86_state.st_walk_limit")
    emit("        jbe     walk_done")
    emit("        push    di")
    emit("        sub     di, 3")
    emit("        std")
    emit("walk_next:")
    emit("        mov     bx, word ptr [bx+TP]")
    emit("        mov     al, byte ptr [bx+1]")
    emit("        stosb")
    emit("        loop    walk_next")
    emit("        cld")
    emit("        pop     di")
    emit("walk_done:")
    emit("        ret")
    emit()
    for mode in MODES:
        for w in WIDTHS:
            for c0 in range(math.gcd(w, 8)):
                group(mode, w, c0)

    # The dispatch table, by mode, width - 9 and the code's bit: where the
    # code begins, its byte in its group, how far the group's first entry
    # lies before the code's (x 2), and where the group keeps its limit.
    emit("_TEXT   ends")
    emit()
    emit("_DATA   segment word public 'DATA'")
    emit("entries label word")
    for mode in MODES:
        for w in WIDTHS:
            g = math.gcd(w, 8)
            for o in range(8):
                c0 = o % g
                j = next(j for j in range(8) if (c0 + j * w) % 8 == o)
                k = (c0 + j * w) >> 3
                emit("        dw      code_%s_%d_%d_%d" % (mode, w, c0, j))
                emit("        db      %d, %d" % (k, 2 * j))
                emit("        dw      limit_%s_%d_%d" % (mode, w, c0))
    emit("_DATA   ends")
    emit()
    emit("_BSS    segment word public 'BSS'")
    emit("        public  lzw86_state")
    emit("lzw86_state lzw86_state_t <>")
    emit("_BSS    ends")
    emit("        end")
    with open(target, "w") as f:
        f.write("\n".join(out) + "\n")


if __name__ == "__main__":
    main()
