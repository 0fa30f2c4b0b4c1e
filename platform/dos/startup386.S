# Start-up of TAVIK386.COM. DOS loads a .COM file at offset 100h of one segment
# that also holds its program segment prefix (PSP) and sets CS = DS = ES = SS
# to it. This code keeps that tiny model: it checks that the whole 64 KiB
# segment is ours, zeroes the uninitialised data, moves the stack to the top
# of the segment with the upper half of ESP clear (the compiled code is
# 32-bit code run in real mode: every address must stay below 10000h), points
# FS at the Hercules card's video memory (segment B000h) for good, and calls
# dos_main, whose result is the exit status.

        .code16
        .section .text.startup_entry, "ax"
        .globl  _start
_start:
        cld
        # PSP offset 2: the first segment beyond the memory DOS gave us.
        movw    %cs, %ax
        movw    0x0002, %bx
        subw    %ax, %bx
        cmpw    $0x1000, %bx
        jb      too_little_memory

        movl    $__stack_top, %esp
        xorl    %ebp, %ebp

        movl    $__bss_start, %edi
        movl    $__bss_end, %ecx
        subl    %edi, %ecx
        xorb    %al, %al
        rep stosb

        movw    $0xB000, %ax
        movw    %ax, %fs

        calll   dos_main
        movb    $0x4C, %ah
        int     $0x21

too_little_memory:
        movw    $memory_message, %dx
        movb    $0x09, %ah
        int     $0x21
        movw    $0x4C01, %ax
        int     $0x21

        .section .rodata
memory_message:
        .ascii  "TAVIK ABORT - not enough memory.\r\n$"

        .section .note.GNU-stack, "", @progbits
