; The dithering of a scan line for TAVIK.COM (portable.h: tavik_lit_bytes):
; count bytes of eight pixels each, every pixel lit when its grey level
; exceeds its threshold. The row's 16 thresholds are written into the
; loop itself, one more than each (255 stays 255: no level reaches it) as
; the immediate of a compare that leaves the carry set for a pixel that
; stays dark; the carries shift into a byte, which is turned over. On the
; 8088 an immediate costs one byte of instruction and no operand to fetch.
; The loop is written at every call, before it runs (beyond the reach of
; the prefetch queue).

        .8086

DGROUP  group   _TEXT

_TEXT   segment word public 'CODE'
        assume  cs:DGROUP, ds:DGROUP

; The compare of pixel k: "cmp al, imm" for an even k, "cmp ah, imm" for
; an odd one; where its immediate lies.
set_threshold macro k
        mov     al, [bx+k]
        add     al, 1
        sbb     al, 0
if k and 1
        mov     byte ptr pixel_&k+2, al
else
        mov     byte ptr pixel_&k+1, al
endif
        endm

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
        irp     k, <0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15>
        set_threshold k
        endm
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

_TEXT   ends
        end
