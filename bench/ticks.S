# TICKS.COM, the DOS speed script's clock: writes the BIOS tick count (the
# double word at 0040:006Ch, counted up by the timer interrupt 18.2 times a
# second) to standard output as eight hexadecimal digits and CR LF, exit
# status 0. One 32-bit load reads it whole: no timer interrupt can fall
# between its two halves.

        .code16
        .section .text.startup_entry, "ax"
        .globl  _start
_start:
        movw    $0x40, %ax
        movw    %ax, %es
        movl    %es:0x6C, %eax
        movw    $digits, %di
        movw    $8, %cx
next_digit:
        roll    $4, %eax            # the highest nibble left comes to the bottom
        movb    %al, %bl
        andb    $0x0F, %bl
        addb    $'0', %bl
        cmpb    $'9', %bl
        jbe     store
        addb    $('A' - '9' - 1), %bl
store:
        movb    %bl, (%di)
        incw    %di
        loop    next_digit

        movb    $0x40, %ah          # write to handle 1, standard output
        movw    $1, %bx
        movw    $10, %cx
        movw    $digits, %dx
        int     $0x21
        movw    $0x4C00, %ax
        int     $0x21

        .section .data
digits:
        .ascii  "00000000\r\n"

        .section .note.GNU-stack, "", @progbits
