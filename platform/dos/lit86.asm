; The dithering of a scan line for TAVIK.COM, a row's grey levels in and the
; line's bits out: unstretched (portable.h: tavik_lit_bytes) and stretched
; by a one-way x map (tavik_lit_stretch, below).
;
; tavik_lit_bytes: count bytes of eight pixels each, every pixel lit when
; its grey level exceeds its threshold. The row's 16 thresholds are written
; into the loop itself, one more than each (255 stays 255: no level reaches
; it) as the immediate of a compare that leaves the carry set for a pixel
; that stays dark; the carries shift into a byte, which is turned over. On
; the 8088 an immediate costs one byte of instruction and no operand to
; fetch. The loop is written at every call, before it runs (beyond the reach
; of the prefetch queue).

        .8086

DGROUP  group   _TEXT, _BSS

_TEXT   segment word public 'CODE'
        assume  cs:DGROUP, ds:DGROUP

; Pixels k and l = k + 1: "cmp al, imm" and "cmp ah, imm", their
; immediates 5 bytes apart, as are those of the pairs that follow.
pixel_pair macro k, l
        lodsw
pixel_&k:
        cmp     al, 0
        rcl     dh, 1
pixel_&l:
        cmp     ah, 0
        rcl     dh, 1
        endm

; DI the line, SI the levels, BX the 16 thresholds, CX the bytes (1 or
; more), DL bit 0 set when the first byte takes thresholds 8 to 15.
        public  tavik_lit_bytes_
tavik_lit_bytes_:
        push    si
        push    di
        push    cx
        mov     si, bx
        mov     di, offset DGROUP:pixel_0 + 1
        call    set_thresholds
        ; Past the first byte's end, to the second's compares.
        add     di, offset DGROUP:pixel_8 - offset DGROUP:pixel_6 - 10
        call    set_thresholds
        pop     cx
        pop     di
        pop     si
        test    dl, 1
        jnz     odd_byte
even_byte:
        pixel_pair 0, 1
        pixel_pair 2, 3
        pixel_pair 4, 5
        pixel_pair 6, 7
        not     dh
        mov     [di], dh
        inc     di
        dec     cx
        jz      done
odd_byte:
        pixel_pair 8, 9
        pixel_pair 10, 11
        pixel_pair 12, 13
        pixel_pair 14, 15
        not     dh
        mov     [di], dh
        inc     di
        loop    even_byte
done:
        ret
        ; (set_thresholds counts on the pairs' length: immediates 5 bytes
        ; apart, pixel 1's 2 bytes into its compare and pixel 0's 1.)
        .errnz  pixel_1 - pixel_0 - 4
        .errnz  pixel_2 - pixel_0 - 10

; The thresholds of one byte's 8 pixels, from SI on, into the compares of
; its 4 pairs, whose first immediate DI points at.
set_thresholds:
        mov     cx, 4
set_pair:
        lodsw
        add     al, 1
        sbb     al, 0
        add     ah, 1
        sbb     ah, 0
        mov     [di], al
        mov     [di+5], ah
        add     di, 10
        loop    set_pair
        ret

; A row that a one-way x map stretches (portable.h: tavik_lit_stretch):
; DI the line, SI the levels, BX the row's 16 thresholds, DX the map, AX
; the first image column, CX how many (1 or more). The columns go 16 at a
; time through a loop of 16 places, place k for the columns at k modulo
; 16, whose compares hold the thresholds as immediates (written at each
; call); a lit column calls stretch_set with its screen column, from the
; map. The loop is entered at the first column's place, and the levels
; from the last column to the end of its 16 are made 0 (which exceeds no
; threshold) for the call and then put back.
PLACE_BYTES equ 11

stretch_place macro k
stretch_&k:
        lodsb
        cmp     al, 0
        jbe     stretch_dark_&k
        mov     bx, [bp+2*k]
        call    stretch_set
stretch_dark_&k:
        endm

        public  tavik_lit_stretch_
tavik_lit_stretch_:
        push    bp
        push    di
        push    si
        push    cx
        ; The thresholds into the compares.
        mov     si, bx
        mov     di, offset DGROUP:stretch_0 + 2
        mov     cx, 16
        push    ds
        pop     es
stretch_threshold:
        movsb
        add     di, PLACE_BYTES - 1
        loop    stretch_threshold
        pop     cx
        pop     si
        ; The levels past the last column, to the end of its 16: saved, 0.
        mov     bx, ax
        add     bx, cx
        add     bx, si
        mov     stretch_tail, bx
        push    si
        mov     si, bx
        mov     di, offset DGROUP:stretch_saved
        movsw
        movsw
        movsw
        movsw
        movsw
        movsw
        movsw
        movsw
        pop     si
        mov     di, bx
        push    cx
        add     cx, ax
        neg     cx
        and     cx, 15
        mov     stretch_tail_count, cx
        push    ax
        xor     al, al
        rep     stosb
        pop     ax
        pop     cx
        pop     di
        mov     bp, dx
        ; SI the first column's level, BP its 16's map, DX how many 16s,
        ; and into the loop at its place.
        mov     bx, ax
        add     si, ax
        and     bx, 15
        add     cx, bx
        add     cx, 15
        shr     cx, 1
        shr     cx, 1
        shr     cx, 1
        shr     cx, 1
        mov     dx, cx
        and     ax, 0FFF0h
        add     ax, ax
        add     bp, ax
        mov     ax, PLACE_BYTES
        mul     bl
        add     ax, offset DGROUP:stretch_0
        jmp     ax
        irp     k, <0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>
        stretch_place k
        endm
        ; (The way in and the thresholds' writing count on the places'
        ; length.)
        .errnz  stretch_15 - stretch_14 - PLACE_BYTES
        .errnz  stretch_1 - stretch_0 - PLACE_BYTES
        add     bp, 32
        dec     dx
        jnz     stretch_0
        ; The levels past the last column back.
        mov     cx, stretch_tail_count
        mov     di, stretch_tail
        mov     si, offset DGROUP:stretch_saved
        rep     movsb
        pop     bp
        ret

; ORs the bit of screen column BX into the line at DI.
stretch_set:
        mov     cl, bl
        and     cl, 7
        mov     al, 80h
        shr     al, cl
        shr     bx, 1
        shr     bx, 1
        shr     bx, 1
        or      [bx+di], al
        ret

_TEXT   ends

_BSS    segment word public 'BSS'
stretch_saved db 16 dup (?)       ; the levels past a stretch's last column
stretch_tail dw ?                 ; where they lie
stretch_tail_count dw ?           ; how many of them were made 0
_BSS    ends
        end
