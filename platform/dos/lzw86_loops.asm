; The per-code loops of TAVIK.COM's LZW decoder (lzw86.cpp sets them going),
; for the 8088, where every byte an instruction takes or moves costs 4
; clocks: the decoder's state lives in registers, and the code is cut from
; the data without shifting a window. lzw86_run_ comes in with the state in
; lzw86_state and goes back with it there, saying why it stopped.
;
; Codes of width w (9 to 12: a photo's) come 8 to a group of w bytes, so
; within a group every code's byte and bit are constants; a group is
; written out for each bit at which it can begin (gcd(w, 8) of them), its 8
; codes one after the other, and loops on itself. Those groups, and the
; table of where each one is entered, are what lzw86_gen.py writes
; (lzw86_groups.inc, included below); this file is the rest. Where no whole
; group fits (near the end of the data, and the codes up to the entry whose
; addition widens them) one code at a time is cut with shifts and taken the
; same way. In the display loops, in registers:
;
;     SI  the group's first byte          BX  2 x the code
;     BP  2 x the entry the group's first code completes (the table's next
;         entry); code j completes entry BP/2 + j
;     DI  where the string's first character goes
;     DX  SLACK bytes past the end of the stretch of the row being written
;         (or of the room that a stretch off the page is written into)
;     AX, CX  what the code needs on the way
;
; In print mode DX is 2 x the clear code, and BP 2 x the entry the code
; itself would complete.
;
; The table (lzw86.cpp holds the rules it keeps) has three word arrays
; indexed by 2 x the code: the entry whose string is this one's without its
; last character (x 2), the string's length minus 3, and its first and last
; characters (one byte each). When a code arrives, its entry's first
; character is already known, also for the entry the code completes itself:
; each code completes the table's next entry with its own first character
; and sets up the one after it (the code as its prefix, the code's first
; character as its first, the code's length). Every entry beyond the next
; one has 4000h as its length minus 3, as have the clear and end codes.
;
; A code's string is written as its first two characters at once (the first
; and the last: the whole string when it has one or two). Only a string of
; three or more characters, or a code marked 4000h, takes a branch: to the
; code's own stub, which checks that the string ends no more than SLACK
; bytes past the stretch (else it leaves the code to the C++ side, not
; taken) and writes the rest of it along the prefixes. A string of one or
; two characters is not checked: the stretch is checked once a group, and
; what was written past its end (at most 30 bytes, within the room the row
; keeps past every stretch) is the next stretch's to place.

        .8086
DGROUP  group   _TEXT, _DATA, _LZWTAB, _BSS

; The table's arrays, from its start: the characters first, so that a
; register that holds 2 x a code reaches them with no displacement or one
; byte of it; two bytes that completing the last entry writes; the lengths
; minus 3 (TS); the prefixes (TP).
TS      equ     8194
TP      equ     16386
; DX is this many bytes past the stretch's end: a string of three or more
; characters is written while it ends no further than that.
SLACK   equ     16

; The string table (lzw86.cpp's Lzw86Table), in a segment of its own at
; a paragraph (startup.asm places it before the zeroed data: it is
; written before it is read). The loops run with DS and ES at its
; first paragraph, and SS too (the stack at the same place), so that a
; register that holds 2 x a code reaches the characters with no more
; than a byte of displacement; the data and the row, which lie above
; it, with their offsets less its own; the state through CS.
_LZWTAB segment para public 'BSS'
        public  lzw86_table
lzw86_table label byte
tab_chars db      TS dup (?)
tab_s   dw      4096 dup (?)
tab_prefix dw   4097 dup (?)
_LZWTAB ends

_TEXT   segment word public 'CODE'
        assume  cs:DGROUP, ds:nothing, es:nothing, ss:nothing

; lzw86.cpp's FastState.
lzw86_state_t struc
st_p       dw      ?       ; the next code's byte
st_bit     dw      ?       ; the bit of it where the code begins
st_width   dw      ?       ; 1 to 12
st_next2   dw      ?       ; 2 x the entry the next code completes
st_write_at dw     ?       ; where the next character goes
st_stretch_end dw  ?       ; one past the stretch's last column
st_end     dw      ?       ; the end of the data (from the table's paragraph)
st_mode    dw      ?       ; 0 print, 1 write
st_clear2  dw      ?       ; 2 x the clear code
st_walk_limit dw   ?       ; strings that end here or before are not walked (the same)
st_raw_end dw      ?       ; the end of the file buffer's unread bytes (the same)
st_more    dw      ?       ; 1: the file may hold more
st_mask2   dw      ?       ; set by the width: a code's mask x 2
st_widen_bp dw     ?       ; BP once the entry at the growth limit is completed
st_group_last dw   ?       ; the last BP at which a group completes no entry from there on
st_entries dw      ?       ; the groups' dispatch table of the mode and width
st_width_set dw    ?       ; the width these were set for (the mode is the run's)
st_resume  dw      ?       ; the group to go on with, after a stretch written at its end
lzw86_state_t ends

        public  lzw86_run_
; Decodes from the state on: the groups of the state's mode, width and
; bit where a whole group fits the data and completes no entry at the
; widening, else one code at a time, of any width, itself widening the
; codes. It stops with AX = 0 where the data hold no whole code, 1 at
; a code it leaves to the caller, not taken (the clear and end codes, a
; code the table does not hold, a full table, a string that does not
; end within the stretch), 2 once the stretch is written (and up to 15
; characters past it); the state then tells where.
lzw86_run_:
        push    bp
        push    ds
        mov     ax, offset DGROUP:lzw86_table
        mov     cl, 4
        shr     ax, cl
        mov     bx, cs
        add     ax, bx
        mov     ds, ax
        mov     es, ax
        cli
        mov     ss, ax
        sub     sp, offset DGROUP:lzw86_table
        sti
        mov     si, cs:lzw86_state.st_p
        sub     si, offset DGROUP:lzw86_table
        mov     bp, cs:lzw86_state.st_next2
        mov     di, cs:lzw86_state.st_write_at
        sub     di, offset DGROUP:lzw86_table
        mov     ax, cs:lzw86_state.st_width
        cmp     ax, cs:lzw86_state.st_width_set
        je      width_known
        call    set_width
width_known:
        cmp     cs:lzw86_state.st_mode, 0
        jne     run_write
        mov     dx, cs:lzw86_state.st_clear2
        jmp     dispatch_print
run_write:
        mov     dx, cs:lzw86_state.st_stretch_end
        sub     dx, offset DGROUP:lzw86_table
; After a stretch written at a group's end, the group goes on (its
; limit and everything but the stretch are as they were).
        xor     ax, ax
        xchg    ax, cs:lzw86_state.st_resume
        or      ax, ax
        jz      dispatch_write
        jmp     ax

; What the width sets: the mask of a code (x 2), BP once the entry at
; the growth limit is completed (FFFFh at 12 bits: none), the last BP
; at which a group may begin (completing no entry from there on), and
; the groups' dispatch table of the mode and width (0 below 9 bits):
; `entries` holds 8 rows of 6 bytes (one for each bit a code can begin
; at) for each width from 9 to 12, those of print mode first.
set_width:
        mov     cx, cs:lzw86_state.st_width
        mov     cs:lzw86_state.st_width_set, cx
        mov     ax, 2
        shl     ax, cl
        mov     bx, ax
        dec     bx
        dec     bx
        mov     cs:lzw86_state.st_mask2, bx
        mov     cs:lzw86_state.st_widen_bp, ax
        sub     ax, 18
        mov     cs:lzw86_state.st_group_last, ax
        xor     bx, bx
        cmp     cl, 9
        jb      width_set
        mov     bx, cs:lzw86_state.st_mode
        shl     bx, 1
        shl     bx, 1
        add     bx, cx
        sub     bx, 9
        mov     cl, 4
        shl     bx, cl
        mov     ax, bx
        add     bx, bx
        add     bx, ax
        add     bx, offset entries
        cmp     cs:lzw86_state.st_width, 12
        jb      width_set
        mov     cs:lzw86_state.st_widen_bp, 0FFFFh
width_set:
        mov     cs:lzw86_state.st_entries, bx
        ret

; In display mode: on at `room` while DI is more than SLACK short of DX,
; else the stretch is written (AX = 2).
stretch_room macro room
        lea     ax, [di+SLACK]
        cmp     ax, dx
        jb      room
        mov     ax, 2
        jmp     stop
room:
        endm

; The way into the groups of a mode (print or write): SI the code's byte,
; st_bit its bit, BP 2 x the entry it completes; single_code where no whole
; group can run.
mode_loops macro mode
dispatch_&mode&:
; Too few bytes left for a group: the next sub-block joined first.
        mov     ax, cs:lzw86_state.st_end
        sub     ax, si
        cmp     ax, 25
        jae     joined_&mode
        call    join_block
        jnc     dispatch_&mode
; Not joined for want of the rest of the sub-block: back for more of
; the file, while it may have more (else on to the end of the data).
        or      al, al
        jz      joined_&mode
        cmp     cs:lzw86_state.st_more, 0
        je      joined_&mode
        xor     ax, ax
        jmp     stop
joined_&mode&:
ifidn <mode>, <write>
        stretch_room room_write
endif
        mov     bx, cs:lzw86_state.st_entries
        or      bx, bx
        jz      single_code
; The group of this code: its first byte and entry; a whole group in
; the data (a group that begins at bit 1 or later ends in the byte
; after its w), and its codes short of the widening.
        mov     ax, cs:lzw86_state.st_bit
        add     ax, ax
        add     bx, ax
        add     ax, ax
        add     bx, ax
        mov     cx, word ptr cs:[bx+2]
        xor     ah, ah
        mov     al, cl
        sub     si, ax
        mov     al, ch
        sub     bp, ax
        mov     ax, cs:lzw86_state.st_end
        sub     ax, si
        dec     ax
        js      no_group_&mode
        div     byte ptr cs:lzw86_state.st_width
        sub     al, 1
        jb      no_group_&mode
; The last group's first entry: the data's, or the widening's.
        xor     ah, ah
        add     ax, ax
        add     ax, ax
        add     ax, ax
        add     ax, ax
        add     ax, bp
        cmp     ax, cs:lzw86_state.st_group_last
        jbe     limit_&mode
        mov     ax, cs:lzw86_state.st_group_last
limit_&mode&:
        cmp     bp, ax
        ja      no_group_&mode
; The limit becomes the immediate of the group's compare at its end.
        push    bx
        mov     bx, word ptr cs:[bx+4]
        mov     word ptr cs:[bx], ax
        pop     bx
ifidn <mode>, <print>
; Print mode counts its codes one by one: BP is the code's entry.
        mov     al, ch
        xor     ah, ah
        add     bp, ax
endif
ifidn <mode>, <write>
; (Counting writes over this a jump to counted_enter.)
enter_jump:
endif
        jmp     word ptr cs:[bx]
; No whole group from this code: its byte and entry back.
no_group_&mode&:
        xor     ah, ah
        mov     al, cl
        add     si, ax
        mov     al, ch
        add     bp, ax
        jmp     single_code

; A group's end at its limit: SI and BP the next group's, AX its bit.
group_end_&mode&:
        mov     cs:lzw86_state.st_bit, ax
ifidn <mode>, <write>
; (Counting writes over this jump's distance that to counted_end.)
group_end_jump:
        jmp     near ptr dispatch_write
endif
        jmp     dispatch_&mode
        endm

        mode_loops print
        mode_loops write

; Counting, the ways into and out of a group make up for the stosws that
; its codes do not do: in, DI goes back 2 for each code of the group
; before this one; out at its end (at its limit, or with the stretch
; written), DI goes on by the 16 of its eight codes.
counted_enter:
        mov     al, ch
        xor     ah, ah
        sub     di, ax
        jmp     word ptr cs:[bx]
counted_end:
        add     di, 16
        jmp     dispatch_write
counted_stretch:
        add     di, 16
        mov     ax, 2
        jmp     stop

; One code, at any width, in either mode: taken here unless the caller is
; to take it. Single codes go on until the codes widen (or stop).
single_code:
        cmp     cs:lzw86_state.st_mode, 0
        je      single_room
        stretch_room single_room
        cmp     bp, 2 * 4096
        jae     leave_code
        mov     ax, cs:lzw86_state.st_bit
        add     ax, cs:lzw86_state.st_width
        add     ax, 7
        mov     cl, 3
        shr     ax, cl
        add     ax, si
        cmp     ax, cs:lzw86_state.st_end
        jbe     single_cut
        call    join_block
        jnc     single_code
        xor     ax, ax
        jmp     stop
; The bits from st_bit of the byte at SI on, the width's low ones, x 2.
single_cut:
        mov     bx, [si]
        mov     al, [si+2]
        mov     cx, cs:lzw86_state.st_bit
        jcxz    single_shifted
single_shift:
        shr     al, 1
        rcr     bx, 1
        loop    single_shift
single_shifted:
        add     bx, bx
        and     bx, cs:lzw86_state.st_mask2
        cmp     cs:lzw86_state.st_mode, 0
        jne     single_write
; Print mode: a code above the next entry, the clear code and the end
; code go back.
        cmp     bx, bp
        ja      leave_code
        mov     ax, bx
        sub     ax, dx
        cmp     ax, 2
        jbe     leave_code
        jmp     single_taken
; Display: the string must end within the stretch (a marked code does
; not: its length is too great).
single_write:
        mov     cx, word ptr [bx+TS]
        mov     ax, di
        add     ax, cx
        add     ax, 3
        cmp     ax, dx
        ja      leave_code
        mov     al, byte ptr [bx]
        mov     ah, al
        mov     word ptr [bp+1], ax
        inc     cx
; The entry after the next one, but none past the table's last (its
; prefix is kept past it too: the code that completes the last entry,
; which lzw86.cpp mends that entry's last character by).
        mov     word ptr [bp+TP+2], bx
        cmp     bp, 2 * 4094
        ja      single_string
        mov     word ptr [bp+TS+2], cx
single_string:
        mov     ah, byte ptr [bx+1]
        stosw
        add     di, cx
        or      cx, cx
        jle     single_taken
        mov     [di-1], ah
        mov     bx, word ptr [bx+TP]
        mov     al, byte ptr [bx+1]
        mov     [di-2], al
        dec     cx
        jz      single_taken
        call    walk_rest
single_taken:
        inc     bp
        inc     bp
; Past the code.
        mov     ax, cs:lzw86_state.st_bit
        add     ax, cs:lzw86_state.st_width
        mov     bx, ax
        and     ax, 7
        mov     cs:lzw86_state.st_bit, ax
        shr     bx, 1
        shr     bx, 1
        shr     bx, 1
        add     si, bx
; The entry just completed at the growth limit widens the codes, and the
; groups of the new width go on.
        cmp     bp, cs:lzw86_state.st_widen_bp
        je      single_widen
        jmp     single_code
single_widen:
        inc     cs:lzw86_state.st_width
        call    set_width
        cmp     cs:lzw86_state.st_mode, 0
        jne     single_widened
        jmp     dispatch_print
single_widened:
        jmp     dispatch_write

; A code left to the caller from a group: AL its bit from the group's
; first, AH its place in the group. Display: DI as after the code's
; stosw and CX added (CX the length minus 2), BP the group's first entry.
exit_write:
        sub     di, cx
        dec     di
        dec     di
        mov     cl, ah
        xor     ch, ch
        add     bp, cx
        add     bp, cx
; Counting, the group's codes up to this one did no stosw.
        cmp     byte ptr cs:counting_now, 0
        je      exit_print
        add     di, cx
        add     di, cx
        inc     di
        inc     di
exit_print:
        xor     ah, ah
        mov     cx, ax
        and     al, 7
        mov     cs:lzw86_state.st_bit, ax
        shr     cx, 1
        shr     cx, 1
        shr     cx, 1
        add     si, cx
leave_code:
        mov     ax, 1
        jmp     stop
; The stretch written, at a group's end: AX the next group's bit.
exit_stretch:
        mov     cs:lzw86_state.st_bit, ax
; (Counting writes over this a jump to counted_stretch.)
stretch_jump:
        mov     ax, 2
stop:
        add     si, offset DGROUP:lzw86_table
        add     di, offset DGROUP:lzw86_table
        mov     cs:lzw86_state.st_p, si
        mov     cs:lzw86_state.st_next2, bp
        mov     cs:lzw86_state.st_write_at, di
        mov     bx, cs
        cli
        mov     ss, bx
        add     sp, offset DGROUP:lzw86_table
        sti
        pop     ds
        push    ds
        pop     es
        pop     bp
        ret

; Joins the sub-block whose length byte is at st_end to the data when
; the buffer holds all of it (below st_raw_end): the bytes from SI to
; the length byte move up by one, over it. The carry is set when it
; cannot: with AL = 0 at the zero-length sub-block that closes the
; data, else for one the buffer does not yet hold whole.
join_block:
        mov     bx, cs:lzw86_state.st_end
        mov     al, 1
        cmp     bx, cs:lzw86_state.st_raw_end
        jae     no_join
        mov     al, [bx]
        or      al, al
        jz      no_join
        xor     ah, ah
        add     ax, bx
        inc     ax
        cmp     ax, cs:lzw86_state.st_raw_end
        ja      no_join
        mov     cs:lzw86_state.st_end, ax
        push    di
        mov     cx, bx
        sub     cx, si
        mov     di, bx
        lea     si, [bx-1]
        std
        rep     movsb
        cld
        pop     di
        add     si, 2
        clc
        ret
no_join:
        stc
        ret

; The characters of a string of four or more from the third last to
; the second, along the prefixes: BX 2 x the entry of all but the
; string's last character, CX how many (1 or more), DI past the
; string's end. None that ends within a stretch off the page (written
; into room nothing reads).
        public  walk_rest
walk_rest:
        cmp     di, cs:lzw86_state.st_walk_limit
        jbe     walk_done
        push    di
        sub     di, 3
        std
walk_next:
        mov     bx, word ptr [bx+TP]
        mov     al, byte ptr [bx+1]
        stosb
        loop    walk_next
        cld
        pop     di
walk_done:
        ret
_TEXT   ends

; The groups of each mode and width, and `entries`, the table of where a
; code at each bit enters them (in _DATA).
        include lzw86_groups.inc

_TEXT   segment word public 'CODE'
; Sets the write groups counting (AX = 1) or writing (AX = 0). Counting,
; a code of a group completes its entry's prefix and length and moves DI
; past its string, but writes no characters: neither the string's nor
; the entries' (the first two bytes of each code's work with them, and of
; its stub's, become a short jump over it). Nor does it move DI by a
; stosw: a group's end compares DI 16 further on, and its jump back goes
; to the `add di, 16` before the group; the ways into and out of the
; groups make up for the codes of a group before and after. For the rows
; that no stretch the page shows follows; lzw86.cpp mends the entries'
; characters from their prefixes before one does.
        public  lzw86_counting_
lzw86_counting_:
        cmp     ax, cs:counting_now
        jne     counting_changes
        ret
counting_changes:
        push    bp
        mov     cs:counting_now, ax
        mov     bx, WRITE_SLOT
        mov     dx, WRITE_STUB
        or      ax, ax
        jz      counting_set
        mov     bx, COUNT_SLOT
        mov     dx, COUNT_STUB
counting_set:
        mov     si, offset DGROUP:count_slots
        mov     cx, COUNTED_SLOTS
counting_next:
        mov     di, word ptr cs:[si]
        mov     word ptr cs:[di], bx
        mov     di, word ptr cs:[si+2]
        mov     word ptr cs:[di], dx
        add     si, 4
        loop    counting_next
; The way into the groups (a jump through the dispatch table, or one to
; counted_enter), the distance of the jump at a group's limit, and the
; stretch's end (mov ax, 2, or a jump to counted_stretch).
        mov     bx, 0FF2Eh
        mov     dl, 27h
        mov     cx, (offset DGROUP:dispatch_write - (offset DGROUP:group_end_jump + 3)) and 0FFFFh
        mov     bp, 0B8h or (2 shl 8)
        mov     dh, 0
        or      ax, ax
        jz      ways_set
        mov     bx, (((offset DGROUP:counted_enter - (offset DGROUP:enter_jump + 3)) and 0FFh) shl 8) or 0E9h
        mov     dl, ((offset DGROUP:counted_enter - (offset DGROUP:enter_jump + 3)) and 0FF00h) shr 8
        mov     cx, (offset DGROUP:counted_end - (offset DGROUP:group_end_jump + 3)) and 0FFFFh
        mov     bp, (((offset DGROUP:counted_stretch - (offset DGROUP:stretch_jump + 3)) and 0FFh) shl 8) or 0E9h
        mov     dh, ((offset DGROUP:counted_stretch - (offset DGROUP:stretch_jump + 3)) and 0FF00h) shr 8
ways_set:
        mov     word ptr cs:enter_jump, bx
        mov     byte ptr cs:enter_jump+2, dl
        mov     word ptr cs:group_end_jump+1, cx
        mov     word ptr cs:stretch_jump, bp
        mov     byte ptr cs:stretch_jump+2, dh
; The groups' ends: the lea's SLACK, and the distance of the jump back
; (3 bytes less, counting: to the add before the group).
        mov     bl, SLACK + 16
        mov     dx, -3
        or      ax, ax
        jnz     ends_set
        mov     bl, SLACK
        mov     dx, 3
ends_set:
        mov     cx, COUNTED_ENDS
ends_next:
        mov     di, word ptr cs:[si]
        mov     byte ptr cs:[di+2], bl
        mov     di, word ptr cs:[si+2]
        add     word ptr cs:[di+1], dx
        add     si, 4
        loop    ends_next
        pop     bp
        ret
_TEXT   ends

_BSS    segment word public 'BSS'
        public  lzw86_state
lzw86_state lzw86_state_t <>
counting_now dw ?               ; 1 while the write groups count
_BSS    ends
        end
