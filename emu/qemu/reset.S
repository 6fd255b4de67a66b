/*
 * A minimal boot ROM for a q35 machine: the flat image at the bottom of the
 * 256 KiB BIOS window, and at its top a reset stub that switches to 32-bit
 * flat protected mode, sets up a stack in RAM and calls stub_main, which
 * prepares the platform and the HostBlock and calls the image. Should the
 * image return, the stub ends the machine through the debug exit port.
 */

#define STACK_TOP 0x00080000
#define DEBUG_EXIT_PORT 0xF4

    .section .image, "a"
    .incbin LINKINIT_STUB_IMAGE

    .section .reset16, "ax"
    .code16
    .globl reset16
reset16:
    cli
    cld
    /* CS still has the reset base 0xFFFF0000 and this section sits at
     * 0xFFFFFF00, so the descriptor is at CS offset 0xFF00 + its place here. */
    lgdtl %cs:(gdt_desc - reset16 + 0xFF00)
    movl %cr0, %eax
    orl $1, %eax
    movl %eax, %cr0
    ljmpl $0x08, $start32

    .code32
start32:
    movw $0x10, %ax
    movw %ax, %ds
    movw %ax, %es
    movw %ax, %ss
    movw %ax, %fs
    movw %ax, %gs
    movl $STACK_TOP, %esp
    call stub_main
    movb $0, %al
    outb %al, $DEBUG_EXIT_PORT
1:  hlt
    jmp 1b

    .balign 8
gdt:
    .quad 0
    .quad 0x00CF9B000000FFFF /* 0x08: code, base 0, 4 GiB, 32-bit */
    .quad 0x00CF93000000FFFF /* 0x10: data, base 0, 4 GiB */
gdt_end:
gdt_desc:
    .word gdt_end - gdt - 1
    .long gdt

    /* 15 bytes: the linker's addresses end at 0xFFFFFFFF; the ROM's last
     * byte is the padding objcopy adds. */
    .section .resetvec, "ax"
    .code16
.resetvec_start:
    jmp reset16
    .fill 15 - (. - .resetvec_start), 1, 0xF4
