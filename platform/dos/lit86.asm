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

_BSS    segment word public 'BSS'
stretch_saved db 16 dup (?)       ; the levels past a stretch's last column
stretch_tail dw ?                 ; where they lie
stretch_tail_count dw ?           ; how many of them were made 0
stretch_bytes dw ?                ; the first and last byte a row may set
stretch_entry dw ?                ; where the row enters the windows' loop
stretch_line dw ?                 ; the line, for the windows' places
stretch_base dw 129 dup (?)       ; each window's place, and one past the last
stretch_group_mask dw ?           ; the columns a window takes, less 1
stretch_window_limit dw ?         ; the screen columns it may reach, less 1
stretch_windowed db ?             ; 1: the map holds windows
stretch_second_byte db ?          ; 1: of two bytes each
_BSS    ends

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
; the first image column, CX how many (1 or more); returns in AL and AH the
; first and the last byte of the line that it may have set. The columns go
; 16 at a time through a loop of 16 places, place k for the columns at k
; modulo 16, whose compares hold the thresholds as immediates (written at
; each call). The loop is entered at the first column's place, and the
; levels from the last column to the end of its 16 are made 0 (which
; exceeds no threshold) for the call and then put back.
;
; Two loops. Where tavik_prepare_stretch has turned the map into windows
; (below), a lit column ORs its mask word into DX, and at the end of each 8
; columns DX is ORed into the two bytes of the line at their window's
; place, and the next window's place is taken. Else a lit column calls
; stretch_set with its screen column, from the map.
PLACE_BYTES equ 11
WINDOW_PLACE_BYTES equ 8
FLUSH_BYTES equ 8

stretch_place macro k
stretch_&k:
        lodsb
        cmp     al, 0
        jbe     stretch_dark_&k
        mov     bx, [bp+2*k]
        call    stretch_set
stretch_dark_&k:
        endm

; Columns k and l = k + 1, both levels taken at once: place k's compare
; 2 bytes into it, place l's 2 bytes into its own, 8 bytes apart, as are
; those of the pairs that follow.
window_pair macro k, l
window_&k:
        lodsw
        cmp     al, 0
        jbe     window_dark_&k
window_or_&k:
        or      dx, [bp+2*k]
window_dark_&k:
window_&l:
        cmp     ah, 0
        jbe     window_dark_&l
window_or_&l:
        or      dx, [bp+2*l]
window_dark_&l:
        endm

; The window of 8 columns into the line; DI the next one's place.
window_flush macro
        or      [di], dx
        xor     dx, dx
        mov     di, [bx]
        inc     bx
        inc     bx
        endm

        public  tavik_lit_stretch_
tavik_lit_stretch_:
        push    bp
        push    di
        mov     bp, bx
        ; The bytes that the row may set, for the return: those of the last
        ; column's screen column and the first's, or with windows the last
        ; one's window's last byte and the first one's first.
        mov     bx, ax
        add     bx, cx
        dec     bx
        test    byte ptr stretch_windowed, 1
        jz      bytes_from_map
        shr     bx, 1
        shr     bx, 1
        and     bl, 0FEh
        mov     bx, stretch_base[bx]
        sub     bx, di
        add     bl, stretch_second_byte
        mov     byte ptr stretch_bytes + 1, bl
        mov     bx, ax
        shr     bx, 1
        shr     bx, 1
        and     bl, 0FEh
        mov     bx, stretch_base[bx]
        sub     bx, di
        jmp     short first_byte_known
bytes_from_map:
        call    map_byte
        mov     byte ptr stretch_bytes + 1, bl
        mov     bx, ax
        call    map_byte
first_byte_known:
        mov     byte ptr stretch_bytes, bl
        push    di
        push    si
        push    cx
        ; The thresholds into the compares.
        push    ds
        pop     es
        mov     si, bp
        mov     cx, 16
        test    byte ptr stretch_windowed, 1
        jnz     window_thresholds
        mov     di, offset DGROUP:stretch_0 + 2
stretch_threshold:
        movsb
        add     di, PLACE_BYTES - 1
        loop    stretch_threshold
        jmp     short thresholds_written
window_thresholds:
        push    ax
        irp     k, <0, 2, 4, 6, 8, 10, 12, 14>
        lodsw
        mov     byte ptr DGROUP:window_&k + 2, al
        mov     byte ptr DGROUP:window_&k + WINDOW_PLACE_BYTES + 2, ah
        endm
        pop     ax
thresholds_written:
        pop     cx
        pop     si
        ; The levels past the last column, to the end of its 16 (none for
        ; a stretch that ends at a multiple of 16): saved, 0.
        mov     bx, ax
        add     bx, cx
        mov     di, bx
        neg     di
        and     di, 15
        mov     stretch_tail_count, di
        jz      no_tail
        add     bx, si
        mov     stretch_tail, bx
        push    si
        push    cx
        mov     cx, di
        mov     si, bx
        mov     di, offset DGROUP:stretch_saved
        rep     movsb
        mov     cx, stretch_tail_count
        mov     di, bx
        push    ax
        xor     al, al
        rep     stosb
        pop     ax
        pop     cx
        pop     si
no_tail:
        pop     di
        mov     bp, dx
        ; SI the first column's level, BP its 16's map, CX how many 16s,
        ; BX the first column's place.
        mov     bx, ax
        add     si, ax
        and     bx, 15
        add     cx, bx
        add     cx, 15
        shr     cx, 1
        shr     cx, 1
        shr     cx, 1
        shr     cx, 1
        mov     dx, ax
        and     dx, 0FFF0h
        add     bp, dx
        add     bp, dx
        test    byte ptr stretch_windowed, 1
        jnz     into_windows
        ; DX how many 16s, and into the loop at the first column's place.
        mov     dx, cx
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
        jmp     stretch_end

into_windows:
        ; DI the first column's window, BX the next one's place, DX 0, and
        ; into the loop at the first column's place (past the end of the
        ; first window for places 8 to 15).
        shr     ax, 1
        shr     ax, 1
        and     al, 0FEh
        xchg    ax, bx
        add     bx, offset DGROUP:stretch_base
        mov     di, [bx]
        inc     bx
        inc     bx
        mov     dx, ax
        shl     ax, 1
        shl     ax, 1
        shl     ax, 1
        cmp     dl, 8
        jb      window_entry
        add     ax, FLUSH_BYTES
window_entry:
        add     ax, offset DGROUP:window_0
        mov     stretch_entry, ax
        ; (An odd place is entered at its compare, its level in AH.)
        test    dl, 1
        jz      window_even
        lodsb
        mov     ah, al
window_even:
        xor     dx, dx
        jmp     word ptr stretch_entry
        window_pair 0, 1
        window_pair 2, 3
        window_pair 4, 5
        window_pair 6, 7
window_middle:
        window_flush
        window_pair 8, 9
        window_pair 10, 11
        window_pair 12, 13
        window_pair 14, 15
window_last:
        window_flush
        ; (The way in and the thresholds' writing count on the places'
        ; length and the window's end.)
        .errnz  window_1 - window_0 - WINDOW_PLACE_BYTES
        .errnz  window_7 - window_6 - WINDOW_PLACE_BYTES
        .errnz  window_8 - window_7 - WINDOW_PLACE_BYTES - FLUSH_BYTES
        .errnz  window_15 - window_14 - WINDOW_PLACE_BYTES
        .errnz  window_or_0 - window_0 - 5
        .errnz  window_or_1 - window_1 - 5
        add     bp, 32
        dec     cx
        jnz     window_0

stretch_end:
        ; The levels past the last column back.
        mov     cx, stretch_tail_count
        mov     di, stretch_tail
        mov     si, offset DGROUP:stretch_saved
        rep     movsb
        mov     ax, stretch_bytes
        pop     di
        pop     bp
        ret

; BL the byte of the screen column that column BX's map entry gives (DX
; the map).
map_byte:
        add     bx, bx
        add     bx, dx
        mov     bx, [bx]
        shr     bx, 1
        shr     bx, 1
        shr     bx, 1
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

; The map of a display run's x axis, before its first row (portable.h:
; tavik_prepare_stretch): BX the map, CX how many columns reach the page
; (1 to 1024), AX the line. When the screen columns of each G image
; columns from a multiple of G on lie within 16 of the first one's byte,
; G 16 or else 8 (every factor up to 8/7 has it for 8, up to 8/15 for 16),
; the map becomes windows: columns Gt to Gt + G - 1 are drawn into bytes B
; and B + 1 of the line, B the byte of column Gt's screen column (at most
; 88, the last but one), whose place (line + B) goes to stretch_base[g] for
; each 8 columns g of them; and each column's entry becomes its mask word:
; its screen column's bit in those two bytes, as a word ORed at line + B (0
; for the columns past the page's). With G 16 the loop's window at the
; middle of its 16 columns is passed over (its OR made a jump). Else the
; map stays as it is.
        public  tavik_prepare_stretch_
tavik_prepare_stretch_:
        push    bp
        push    di
        mov     byte ptr stretch_windowed, 0
        mov     stretch_second_byte, 0
        mov     stretch_line, ax
        mov     bp, cx
        ; Windows of 16 within one byte, of 16, of 8; DH and DL the
        ; opcodes of the places' ORs and the last window's.
        mov     stretch_group_mask, 15
        mov     stretch_window_limit, 7
        call    windows_fit
        mov     dx, 0A08h               ; or dl, [bp+..]; or [di], dl
        jnc     windows_16
        mov     stretch_window_limit, 15
        call    windows_fit
        mov     dx, 0B09h               ; or dx, [bp+..]; or [di], dx
        jnc     windows_16
        mov     stretch_group_mask, 7
        call    windows_fit
        jc      prepared
        mov     dx, 0B09h
        mov     ax, 1509h               ; or [di], dx
        jmp     short windows_chosen
windows_16:
        mov     ax, 04EBh               ; jmp short $ + 6
windows_chosen:
        mov     word ptr DGROUP:window_middle, ax
        mov     byte ptr DGROUP:window_last, dl
        sub     dl, 8
        mov     stretch_second_byte, dl
        push    ds
        pop     es
        mov     al, dh
        mov     di, offset DGROUP:window_or_0
        mov     cx, 16
window_or_opcode:
        stosb
        add     di, WINDOW_PLACE_BYTES - 1
        cmp     cl, 9
        jne     window_or_next
        add     di, FLUSH_BYTES
window_or_next:
        loop    window_or_opcode
        ; Each window's place and the mask words of its columns, 8 at a
        ; time.
        push    bx
        mov     si, bx
        mov     di, offset DGROUP:stretch_base
        xor     dx, dx
convert_window:
        test    dx, stretch_group_mask
        jnz     convert_base
        mov     ax, [si]
        call    window_start
        mov     bx, ax
convert_base:
        mov     ax, bx
        shr     ax, 1
        shr     ax, 1
        shr     ax, 1
        add     ax, stretch_line
        stosw
        cmp     dx, bp
        jae     convert_past
        mov     ch, 8
convert_column:
        lodsw
        sub     ax, bx
        mov     cl, al
        mov     ax, 8000h
        shr     ax, cl
        xchg    al, ah
        mov     [si-2], ax
        dec     ch
        jnz     convert_column
        jmp     short convert_next
convert_past:
        add     si, 16
convert_next:
        add     dx, 8
        cmp     dx, 1024
        jb      convert_window
        ; (The loop takes the place after the last window's too.)
        mov     ax, [di-2]
        stosw
        ; The entries from the stretch's end on: 0.
        pop     di
        add     di, bp
        add     di, bp
        mov     cx, 1024
        sub     cx, bp
        xor     ax, ax
        rep     stosw
        mov     byte ptr stretch_windowed, 1
prepared:
        pop     di
        pop     bp
        ret

; Carry clear when the screen columns of every G columns of the map at BX
; from a multiple of G on, of the BP that reach the page, lie within
; stretch_window_limit + 1 of the first one's byte (G - 1 in
; stretch_group_mask).
windows_fit:
        mov     si, bx
        xor     dx, dx
        mov     di, stretch_group_mask
        inc     di
fit_window:
        mov     ax, [si]
        call    window_start
        mov     cx, bp
        sub     cx, dx
        cmp     cx, di
        jbe     fit_last
        mov     cx, di
fit_last:
        push    bx
        mov     bx, cx
        add     bx, bx
        mov     bx, [bx+si-2]
        sub     bx, ax
        cmp     bx, stretch_window_limit
        pop     bx
        ja      fit_not
        add     si, di
        add     si, di
        add     dx, di
        cmp     dx, bp
        jb      fit_window
        clc
        ret
fit_not:
        stc
        ret

; AX a map entry: 8 times the byte of its screen column, at most 8 x 88.
window_start:
        and     al, 0F8h
        cmp     ax, 8 * 88
        jbe     window_start_done
        mov     ax, 8 * 88
window_start_done:
        ret

_TEXT   ends

        end
