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
before the entry whose addition widens the codes, at narrower widths) one
code at a time is cut with shifts and taken the same way. Each code's work,
in registers:

    SI  the group's first byte          BX  2 x the code
    BP  2 x the entry the code completes (the table's next entry); in the
        display loops, of the group's first code, the others addressed from it
    DI  where the string's first character goes (in a row stretch the page
        shows)
    DX  the columns left in the stretch of the row being written or
        counted, minus one (print mode: 2 x the clear code)
    AX, CX  what the code needs on the way

The table (lzw86.cpp holds the rules it keeps) has three word arrays
indexed by 2 x the code: the entry whose string is this one's without its
last character (x 2), the string's length minus one, and its first and last
characters (one byte each). When a code arrives, its entry's first character is
already known, also for the entry the code completes itself: each code
completes the table's next entry with its own first character and sets up
the one after it (the code as its prefix, the code's first character as its
first, the code's length). Every entry beyond the next one has FFFEh for its
length minus one (which no stretch can take once one is added), as have the
clear and end codes, so that a code the table
does not hold, the clear and end codes and a string that reaches the end of
the stretch all fail one test, and go back to the C++ side with the code not
taken. A group goes only where it can run whole: its bytes in the data, and
its codes below the entry at which the codes widen.

    lzw86_gen.py OUTPUT.asm VARIABLE TYPE   (the C++ global that holds the tables' 24 KiB)
"""

import math
import sys

WIDTHS = (9, 10, 11, 12)
MODES = ("print", "write")

out = []


def emit(line=""):
    out.append(line)


def cut(o, k, w):
    """Instructions that leave 2 x the code at bit o of byte k of the group
    (SI) in BX; CL and AL are free to use."""
    mask2 = ((1 << w) - 1) << 1
    lines = []
    if o + w <= 16:
        lines.append("mov     bx, [si+%d]" % k)
        if o == 0:
            # Bit 0 is clear after the doubling: only the high byte to mask.
            return lines + ["add     bx, bx", "and     bh, %02Xh" % (mask2 >> 8)]
        elif o == 2:
            lines.append("shr     bx, 1")
        elif o == 3:
            lines += ["shr     bx, 1", "shr     bx, 1"]
        elif o > 3:
            lines += ["mov     cl, %d" % (o - 1), "shr     bx, cl"]
    else:
        # Three bytes: the two above byte k, with byte k's top bits shifted in.
        lines += ["mov     bx, [si+%d]" % (k + 1), "mov     al, [si+%d]" % k]
        for _ in range(9 - o):
            lines += ["shl     al, 1", "rcl     bx, 1"]
    lines.append("and     bx, %05Xh" % mask2)
    return lines


def body(mode, w, c0, j):
    """The work of the group's code j."""
    b = c0 + j * w
    o, k = b & 7, b >> 3
    name = "%s_%d_%d" % (mode, w, c0)
    lines = cut(o, k, w)
    event = "ev_%s_%d" % (name, j)
    if mode == "print":
        # DX: 2 x the clear code. A code above the next entry, the clear
        # code and the end code go back.
        lines += [
            "cmp     bx, bp",
            "ja      %s" % event,
            "mov     ax, bx",
            "sub     ax, dx",
            "cmp     ax, 2",
            "jbe     %s" % event,
            "inc     bp",
            "inc     bp",
        ]
    else:
        # BP stays at the group's first entry: code j completes entry BP/2 + j.
        d = 2 * j
        lines += [
            # The next entry's last character, the one after it's first.
            "mov     al, byte ptr lzw86_chars[bx]",
            "mov     ah, al",
            "mov     word ptr lzw86_chars[bp+%d], ax" % (d + 1),
            "mov     word ptr lzw86_prefix[bp+%d], bx" % (d + 2),
            # The code's length is the one after the next entry's, minus one.
            "mov     cx, word ptr lzw86_length[bx]",
            "inc     cx",
            "mov     word ptr lzw86_length[bp+%d], cx" % (d + 2),
            "sub     dx, cx",
            "jb      %s" % event,
        ]
        if mode == "write":
            # The first two characters at once, then the rest from the end.
            lines += [
                "mov     ah, byte ptr lzw86_chars[bx+1]",
                "mov     [di], ax",
                "add     di, cx",
                "cmp     cx, 2",
                "ja      long_%s_%d" % (name, j),
            ]
    return lines, event, (k << 8) | o


def entry(mode, w, o):
    """The dispatch entry of a code at bit o of a byte: the code of the
    group of its class where it begins, and its byte in the group."""
    g = math.gcd(w, 8)
    c0 = o % g
    j = next(j for j in range(8) if (c0 + j * w) % 8 == o)
    k = (c0 + j * w) >> 3
    # The display loops address the entries from the group's first one.
    back = 0 if mode == "print" else 2 * j
    return "code_%s_%d_%d_%d, %04Xh, %d, 0" % (mode, w, c0, j, (k << 8) | o, back)


# Where the stubs of a group's codes sit, within reach of their short
# conditional jumps: before the group (codes 0 and 1), behind one jump after
# code 3 (codes 2 to 5), and after the loop's jump back (codes 6 and 7).
# Only the middle ones cost a jump, once a group. (wasm lengthens a
# conditional jump that cannot reach into a jump around a near jump, which
# the common path would then take: after a change to the bodies, look for
# "j.. +3" followed by E9h in the loops' disassembly.)
STUBS_BEFORE, STUBS_MIDDLE, STUBS_AFTER = (0, 1), (2, 3, 4, 5), (6, 7)


def group(mode, w, c0):
    name = "%s_%d_%d" % (mode, w, c0)
    stubs = {}
    bodies = []
    for j in range(8):
        lines, event, place = body(mode, w, c0, j)
        bodies.append(lines)
        out = ["%s:   mov     ax, %04Xh" % (event, place)]
        if mode != "print" and j:
            out.append("        add     bp, %d" % (2 * j))
        out.append("        jmp     event_%s" % mode)
        if mode == "write":
            out.append("long_%s_%d:  call    write_long" % (name, j))
            out.append("        jmp     %s" % ("code_%s_%d" % (name, j + 1) if j < 7 else "next_%s" % name))
        stubs[j] = out
    emit("; %s: codes of %d bits, the group's first at bit %d" % (mode, w, c0))
    for j in STUBS_BEFORE:
        for line in stubs[j]:
            emit(line)
    # Public, so that the link map (and the clock model's profile) has it.
    emit("        public  grp_%s" % name)
    emit("grp_%s:" % name)
    emit("        cmp     si, lzw86_state.st_p_limit")
    emit("        ja      end_%s" % name)
    emit("        cmp     bp, lzw86_state.st_next2_limit")
    emit("        ja      end_%s" % name)
    for j in range(8):
        emit("code_%s_%d:" % (name, j))
        for line in bodies[j]:
            emit("        " + line)
        if j == STUBS_MIDDLE[1]:
            emit("        jmp     code_%s_%d" % (name, j + 1))
            for k in STUBS_MIDDLE:
                for line in stubs[k]:
                    emit(line)
    emit("next_%s:" % name)
    emit("        add     si, %d" % w)
    if mode != "print":
        emit("        add     bp, 16")
    emit("        jmp     grp_%s" % name)
    for j in STUBS_AFTER:
        for line in stubs[j]:
            emit(line)
    emit("end_%s:" % name)
    emit("        mov     ax, %04Xh" % c0)
    emit("        jmp     group_end")
    emit()


TABLE = None


def main():
    global TABLE
    target = sys.argv[1]
    # Open Watcom's name for a C++ global of a record type.
    TABLE = "W?%s$N$%s$$" % (sys.argv[2], sys.argv[3])
    emit("; Written by lzw86_gen.py: the per-code loops of TAVIK.COM's LZW")
    emit("; decoder (see there).")
    emit("        .8086")
    emit("DGROUP  group   _TEXT, _DATA, _BSS")
    # The three tables, one after the other at the symbol given.
    emit("        extrn   %s:byte" % TABLE)
    emit("lzw86_prefix equ %s" % TABLE)
    emit("lzw86_length equ %s+8192" % TABLE)
    emit("lzw86_chars equ %s+16384" % TABLE)
    emit("_TEXT   segment word public 'CODE'")
    emit("        assume  cs:DGROUP, ds:DGROUP, es:DGROUP, ss:DGROUP")
    emit()
    emit("lzw86_state_t struc")
    emit("st_p       dw      ?       ; the group's first byte")
    emit("st_bit     dw      ?       ; the bit of it where the next code begins")
    emit("st_width   dw      ?       ; 1 to 12")
    emit("st_next2   dw      ?       ; 2 x the entry the next code completes")
    emit("st_write_at dw     ?       ; where the next character goes")
    emit("st_left    dw      ?       ; columns left in the stretch, minus one")
    emit("st_p_limit dw      ?       ; the last p at which a whole group is in the data")
    emit("st_next2_limit dw  ?       ; the last next2 at which a group completes no entry at the widening")
    emit("st_clear2  dw      ?       ; 2 x the clear code")
    emit("st_end     dw      ?       ; the end of the data")
    emit("st_mode    dw      ?       ; 0 print, 1 write")
    emit("st_walk_limit dw   ?       ; strings written from here on are not walked")
    emit("lzw86_state_t ends")
    emit()
    emit("        public  lzw86_run_")
    emit("; Decodes from the state on: the groups of the state's mode, width and")
    emit("; bit where a whole group fits the data and completes no widening entry,")
    emit("; else one code at a time, of any width, itself widening the codes. It")
    emit("; stops at a code it leaves to the caller, not taken (AX = 1: the clear")
    emit("; and end codes, a code the table does not hold, a full table, a string")
    emit("; that reaches the end of the stretch), or where the data hold no whole")
    emit("; code (AX = 0); the state then tells where.")
    emit("lzw86_run_:")
    emit("        push    bp")
    emit("        mov     si, lzw86_state.st_p")
    emit("        mov     bp, lzw86_state.st_next2")
    emit("        mov     di, lzw86_state.st_write_at")
    emit("        mov     dx, lzw86_state.st_left")
    emit("        cmp     lzw86_state.st_mode, 0")
    emit("        jne     dispatch")
    emit("        mov     dx, lzw86_state.st_clear2")
    emit("; SI the code's byte, st_bit its bit.")
    emit("dispatch:")
    emit("        mov     cx, lzw86_state.st_width")
    emit("        cmp     cx, 9")
    emit("        jb      single")
    emit("; The limits of a whole group at this width.")
    emit("        mov     ax, lzw86_state.st_end")
    emit("        sub     ax, cx")
    emit("        dec     ax")
    emit("        mov     lzw86_state.st_p_limit, ax")
    emit("        mov     ax, 1")
    emit("        shl     ax, cl")
    emit("        sub     ax, 9")
    emit("        shl     ax, 1")
    emit("        mov     lzw86_state.st_next2_limit, ax")
    emit("        mov     bx, lzw86_state.st_mode")
    emit("        shl     bx, 1")
    emit("        shl     bx, 1")
    emit("        add     bx, cx")
    emit("        sub     bx, 9")
    emit("        mov     cl, 3")
    emit("        shl     bx, cl")
    emit("        add     bx, lzw86_state.st_bit")
    emit("        shl     bx, cl")
    emit("; The group's first byte and entry, and the checks of a whole group.")
    emit("        mov     ax, word ptr entries[bx+2]")
    emit("        mov     cl, ah")
    emit("        xor     ch, ch")
    emit("        sub     si, cx")
    emit("        sub     bp, word ptr entries[bx+4]")
    emit("        cmp     si, lzw86_state.st_p_limit")
    emit("        ja      entry_fail")
    emit("        cmp     bp, lzw86_state.st_next2_limit")
    emit("        ja      entry_fail")
    emit("        jmp     word ptr entries[bx]")
    emit("; No whole group from this code: the code's byte and entry back.")
    emit("entry_fail:")
    emit("        add     bp, word ptr entries[bx+4]")
    emit("        add     si, cx")
    emit("        jmp     single")
    emit("; A group's end that cannot run whole: AX its first bit.")
    emit("group_end:")
    emit("        mov     lzw86_state.st_bit, ax")
    emit()
    emit("; One code, at any width: taken here unless the caller is to take it.")
    emit("single:")
    emit("        mov     ax, lzw86_state.st_bit")
    emit("        add     ax, lzw86_state.st_width")
    emit("        add     ax, 7")
    emit("        mov     cl, 3")
    emit("        shr     ax, cl")
    emit("        add     ax, si")
    emit("        cmp     ax, lzw86_state.st_end")
    emit("        ja      out_of_data")
    emit("        cmp     bp, %d" % (2 * 4096))
    emit("        jae     leave_code")
    emit("; The bits from st_bit of the byte at SI on, the width's low ones, x 2.")
    emit("        mov     bx, [si]")
    emit("        mov     al, [si+2]")
    emit("        mov     cx, lzw86_state.st_bit")
    emit("        jcxz    single_cut")
    emit("single_shift:")
    emit("        shr     al, 1")
    emit("        rcr     bx, 1")
    emit("        loop    single_shift")
    emit("single_cut:")
    emit("        mov     cx, lzw86_state.st_width")
    emit("        mov     ax, 1")
    emit("        shl     ax, cl")
    emit("        dec     ax")
    emit("        and     bx, ax")
    emit("        add     bx, bx")
    emit("        cmp     lzw86_state.st_mode, 0")
    emit("        jne     single_display")
    emit("        cmp     bx, bp")
    emit("        ja      leave_code")
    emit("        mov     ax, bx")
    emit("        sub     ax, dx")
    emit("        cmp     ax, 2")
    emit("        jbe     leave_code")
    emit("        jmp     single_taken")
    emit("single_display:")
    emit("        mov     cx, word ptr lzw86_length[bx]")
    emit("        inc     cx")
    emit("        cmp     cx, dx")
    emit("        ja      leave_code")
    emit("        sub     dx, cx")
    emit("        mov     al, byte ptr lzw86_chars[bx]")
    emit("        mov     ah, al")
    emit("        mov     word ptr lzw86_chars[bp+1], ax")
    emit("        cmp     bp, %d" % (2 * 4094))
    emit("        ja      single_write")
    emit("        mov     word ptr lzw86_prefix[bp+2], bx")
    emit("        mov     word ptr lzw86_length[bp+2], cx")
    emit("single_write:")
    emit("        mov     ah, byte ptr lzw86_chars[bx+1]")
    emit("        mov     [di], ax")
    emit("        add     di, cx")
    emit("        cmp     cx, 2")
    emit("        jbe     single_taken")
    emit("        call    write_long")
    emit("single_taken:")
    emit("        inc     bp")
    emit("        inc     bp")
    emit("; Past the code; the entry just completed at the growth limit widens")
    emit("; the codes.")
    emit("        mov     cx, lzw86_state.st_width")
    emit("        mov     ax, lzw86_state.st_bit")
    emit("        add     ax, cx")
    emit("        mov     bx, ax")
    emit("        and     ax, 7")
    emit("        mov     lzw86_state.st_bit, ax")
    emit("        shr     bx, 1")
    emit("        shr     bx, 1")
    emit("        shr     bx, 1")
    emit("        add     si, bx")
    emit("        cmp     cx, %d" % 12)
    emit("        jae     single_next")
    emit("        mov     ax, 2")
    emit("        shl     ax, cl")
    emit("        cmp     ax, bp")
    emit("        jne     single_next")
    emit("        inc     lzw86_state.st_width")
    emit("single_next:")
    emit("        jmp     dispatch")
    emit()
    emit("; A code left to the caller from a group: AH its byte in the group, AL")
    emit("; its bit; in the display modes the stretch is as before it.")
    for mode in MODES:
        emit("event_%s:" % mode)
        if mode != "print":
            emit("        add     dx, cx")
        emit("        mov     cl, ah")
        emit("        xor     ch, ch")
        emit("        add     si, cx")
        emit("        xor     ah, ah")
        emit("        mov     lzw86_state.st_bit, ax")
        emit("        jmp     leave_code")
    emit("leave_code:")
    emit("        mov     cx, 1")
    emit("        jmp     stop")
    emit("out_of_data:")
    emit("        xor     cx, cx")
    emit("stop:")
    emit("        mov     lzw86_state.st_p, si")
    emit("        mov     lzw86_state.st_next2, bp")
    emit("        cmp     lzw86_state.st_mode, 0")
    emit("        je      stopped")
    emit("        mov     lzw86_state.st_write_at, di")
    emit("        mov     lzw86_state.st_left, dx")
    emit("stopped:")
    emit("        mov     ax, cx")
    emit("        pop     bp")
    emit("        ret")
    emit()
    emit("; A string of three characters or more, whose first two are in place")
    emit("; (the second a stand-in): BX 2 x its code, CX its length, DI past its")
    emit("; end. Its characters from the last to the second, along the prefixes;")
    emit("; none in a stretch off the page (written into room nothing reads).")
    emit("        public  write_long")
    emit("write_long:")
    emit("        cmp     di, lzw86_state.st_walk_limit")
    emit("        jae     long_done")
    emit("        push    di")
    emit("        dec     di")
    emit("        dec     cx")
    emit("        std")
    emit("long_next:")
    emit("        mov     al, byte ptr lzw86_chars[bx+1]")
    emit("        stosb")
    emit("        mov     bx, word ptr lzw86_prefix[bx]")
    emit("        loop    long_next")
    emit("        cld")
    emit("        pop     di")
    emit("long_done:")
    emit("        ret")
    emit()
    for mode in MODES:
        for w in WIDTHS:
            for c0 in range(math.gcd(w, 8)):
                group(mode, w, c0)

    # The dispatch table, by mode, width - 9 and the code's bit: where the
    # code begins, its byte (high) and bit (low) in its group, and how far
    # the group's first entry lies before the code's (x 2).
    emit("_TEXT   ends")
    emit()
    emit("_DATA   segment word public 'DATA'")
    emit("entries label word")
    for mode in MODES:
        for w in WIDTHS:
            for o in range(8):
                emit("        dw      " + entry(mode, w, o))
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
