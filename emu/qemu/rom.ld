/* The 256 KiB BIOS window of a q35 machine, ending at 4 GiB. */
OUTPUT_FORMAT("elf32-i386")
ENTRY(reset16)

SECTIONS {
    .image 0xFFFC0000 : { KEEP(*(.image)) }
    .text 0xFFFF0000 : { *(.text .text.*) *(.rodata .rodata.*) }
    .reset16 0xFFFFFF00 : { KEEP(*(.reset16)) }
    .resetvec 0xFFFFFFF0 : { KEEP(*(.resetvec)) }
    /* Named here because this linker counts its own tables as orphans. */
    .symtab 0 : { *(.symtab) }
    .strtab 0 : { *(.strtab) }
    .shstrtab 0 : { *(.shstrtab) }
    /DISCARD/ : { *(.comment) *(.note .note.*) }
}
ASSERT(SIZEOF(.image) <= 0x30000, "the image does not fit below the stub");
ASSERT(SIZEOF(.reset16) <= 0xF0, "the reset code overruns the reset vector");
ASSERT(SIZEOF(.resetvec) == 15, "the reset vector does not end the address space");
