# VRAMDUMP.COM, a test tool for TAVIK.COM: "VRAMDUMP FILE" writes the 64 KiB
# of video memory at segment B000h (offsets 0000h to FFFFh) to FILE, exit
# status 0, or 1 when the file cannot be written; "VRAMDUMP -z" zeroes them,
# so that each run starts from a known card memory. Both first map both 32
# KiB pages of a Hercules card (configuration switch 03h: the viewer leaves
# page 1 unmapped) and leave the card in text mode.

        .code16
        .section .text.startup_entry, "ax"
        .globl  _start
_start:
        cld
        # The command tail at 80h: a length byte, the text, CR. Skip blanks
        # and make the first word a zero-terminated name.
        movw    $0x81, %si
        movzbw  0x80, %bx
        movb    $0, 0x81(%bx)
skip_blanks:
        lodsb
        cmpb    $' ', %al
        je      skip_blanks
        cmpb    $'\t', %al
        je      skip_blanks
        decw    %si
        testb   %al, %al
        jz      failure
        movw    %si, %di
find_end:
        lodsb
        cmpb    $' ', %al
        je      name_end
        cmpb    $'\t', %al
        je      name_end
        testb   %al, %al
        jnz     find_end
name_end:
        movb    $0, -1(%si)

        movw    $0x3BF, %dx
        movb    $0x03, %al
        outb    %al, %dx
        # An emulator may map the second page only when the mode changes:
        # graphics with the video off, then the text mode the viewer leaves.
        movw    $0x3B8, %dx
        movb    $0x02, %al
        outb    %al, %dx
        movb    $0x28, %al
        outb    %al, %dx

        cmpw    $('z' << 8 | '-'), (%di)
        jne     dump
        cmpb    $0, 2(%di)
        jne     dump

        movw    $0xB000, %ax
        movw    %ax, %es
        xorw    %di, %di
        xorw    %ax, %ax
        movw    $0x8000, %cx
        rep stosw
        movw    $0x4C00, %ax
        int     $0x21

dump:
        movw    %di, %dx
        movb    $0x3C, %ah          # create the file
        xorw    %cx, %cx
        int     $0x21
        jc      failure
        movw    %ax, %bx
        movw    $0xB000, %ax
        movw    %ax, %ds
        xorw    %dx, %dx
        call    write_half
        movw    $0x8000, %dx
        call    write_half
        movb    $0x3E, %ah          # close it
        int     $0x21
        jc      failure
        movw    $0x4C00, %ax
        int     $0x21

# Writes 8000h bytes from DS:DX to handle BX; fails the program unless all went.
write_half:
        movw    $0x8000, %cx
        movb    $0x40, %ah
        int     $0x21
        jc      failure
        cmpw    $0x8000, %ax
        jne     failure
        ret

failure:
        movw    $0x4C01, %ax
        int     $0x21

        .section .note.GNU-stack, "", @progbits
