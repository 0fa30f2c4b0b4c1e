/* TICKS.COM, a tiny-model .COM program made with GNU as and ld: code,
   constants, data, uninitialised data and the stack share one 64 KiB
   segment, and DOS loads the file at offset 100h, after the program segment
   prefix. The file holds everything up to the end of the initialised data. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

/* Room the stack must have below the top of the segment: the deepest call
   chain takes well under 1 KiB, the rest is for interrupt handlers.
   --defsym STACK_SIZE=... asks for another amount. */
__stack_room = DEFINED(STACK_SIZE) ? STACK_SIZE : 0x1000;

/* The program segment prefix's command tail: a length byte and the text. */
psp_command_tail = 0x80;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.startup_entry))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    __file_end = .;
    .bss (NOLOAD) : {
        __bss_start = .;
        *(.bss .bss.*)
        *(COMMON)
        __bss_end = .;
    }
    __stack_top = 0xFFFC;
    ASSERT(__bss_end + __stack_room <= __stack_top,
           "the program does not fit its 64 KiB segment with room for its stack")

    /* Constructors would need running: the program uses none. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "static constructors are not run in a .COM program")

    /DISCARD/ : { *(.comment) *(.note*) *(.eh_frame*) *(.gnu*) }
}
