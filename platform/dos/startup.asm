; Start-up of TAVIK.COM. DOS loads a .COM file at offset 100h of one segment
; that also holds its program segment prefix (PSP) and sets CS = DS = ES = SS
; to it. The program keeps that tiny model: all its segments form DGROUP,
; so that every offset, code or data, counts from the PSP. This code checks
; that DOS is 2.0 or later and that the whole 64 KiB segment is ours, moves
; the stack to its top, zeroes the uninitialised data and calls dos_main,
; whose result is the exit status.
; break_handler is the INT 23h handler that dos_main installs.
; It must be the first module of the link (wlink format dos com): its code
; begins the file at 100h, and its segments fix the order of the rest.

        .8086

DGROUP  group   _TEXT, CONST, CONST2, _DATA, _LZWTAB, _BSS, _BSSEND

_TEXT   segment word public 'CODE'
        assume  cs:DGROUP, ds:DGROUP, es:DGROUP, ss:DGROUP
        extrn   dos_main_:near
        extrn   dos_break_:near
        org     100h
        public  _start
_start:
        cld
        ; Function 30h: the DOS version, major in AL. DOS 1 has no function
        ; 30h and leaves AL 0; nor has it the handle functions the viewer
        ; reads and writes with, or function 4Ch to end with: its message
        ; goes out by function 09h and the program ends by INT 20h.
        mov     ah, 30h
        int     21h
        cmp     al, 2
        jae     dos_2
        mov     dx, offset DGROUP:dos_1_message
        mov     ah, 09h
        int     21h
        int     20h
dos_2:
        ; PSP offset 2: the first segment beyond the memory DOS gave us.
        mov     ax, cs
        mov     bx, ds:[2]
        sub     bx, ax
        cmp     bx, 1000h
        jb      too_little_memory

        mov     sp, 0FFFEh
        xor     bp, bp

        mov     di, offset DGROUP:__bss_start
        mov     cx, offset DGROUP:__bss_end
        sub     cx, di
        xor     ax, ax
        shr     cx, 1
        rep     stosw
        adc     cx, cx
        rep     stosb

        call    dos_main_
        mov     ah, 4Ch
        int     21h

; DOS calls INT 23h on Ctrl-C or Ctrl-Break from inside one of the program's
; INT 21h calls, on the program's stack. dos_break puts the card back into
; text mode and ends the program; it never returns.
        public  break_handler_
break_handler_:
        mov     ax, cs
        mov     ds, ax
        mov     es, ax
        cld
        call    dos_break_

too_little_memory:
        mov     dx, offset DGROUP:memory_message
        mov     ah, 09h
        int     21h
        mov     ax, 4C01h
        int     21h
_TEXT   ends

CONST   segment word public 'DATA'
memory_message db 'TAVIK ABORT - not enough memory.', 13, 10, '$'
dos_1_message db 'TAVIK ABORT - DOS 2.0 or later needed.', 13, 10, '$'
CONST   ends

CONST2  segment word public 'DATA'
CONST2  ends

_DATA   segment word public 'DATA'
_DATA   ends

; The LZW decoder's string table (lzw86_loops.asm): at a paragraph, before the
; zeroed data, for the decoder writes every byte of it before it reads it.
_LZWTAB segment para public 'BSS'
_LZWTAB ends

; The zeroed data: from the start of _BSS (this module's part comes first)
; to the start of _BSSEND, which nothing else uses. The file ends before it.
_BSS    segment word public 'BSS'
        public  __bss_start
__bss_start label byte
_BSS    ends

_BSSEND segment word public 'BSS'
        public  __bss_end
__bss_end label byte
_BSSEND ends

        end     _start
