/* tarvik15.com: DOS loads the file at offset 0x100 of the program segment, behind the PSP, and
 * jumps to its first byte. Code, data, .bss and the stack share that one 64 KB segment. */
OUTPUT_FORMAT("elf32-i386")
OUTPUT_ARCH(i386)
ENTRY(_start)

STACK_SIZE = 16384;

SECTIONS
{
    . = 0x100;
    .text : {
        KEEP(*(.text.start))
        *(.text .text.*)
    }
    .rodata : { *(.rodata .rodata.*) }
    .data : { *(.data .data.*) }
    /* Nothing runs constructors before DosProgramMain. */
    .init_array : { *(.init_array .init_array.* .ctors .ctors.*) }
    ASSERT(SIZEOF(.init_array) == 0, "tarvik15: a global constructor would never run")

    .bss (NOLOAD) : ALIGN(2) {
        __bss_start = .;
        *(.bss .bss.* COMMON)
        . = ALIGN(2);
        __bss_end = .;
    }
    .stack (NOLOAD) : ALIGN(16) {
        . += STACK_SIZE;
        __stack_top = .;
    }
    /* The program keeps this many paragraphs, counted from the PSP; DOS gets the rest back
     * for the image buffers and for a child process. */
    __program_paragraphs = (__stack_top + 15) / 16;
    /* DOS places the memory control block of the freed rest right behind the program. */
    ASSERT(__stack_top <= 0xFFF0, "tarvik15: image, .bss and stack exceed the 64 KB segment")

    /DISCARD/ : { *(.comment) *(.note .note.*) *(.eh_frame .eh_frame_hdr) }
}
