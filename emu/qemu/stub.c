/* The C half of the q35 boot ROM: enables the memory-mapped configuration
 * space, fills a HostBlock in RAM and calls the image's entry. */
#include "stub.h"

#include <stddef.h>
#include <stdint.h>

#include "common/host_block.h"
#include "linkinit_image.h"

static void OutDword(uint16_t port, uint32_t value) { __asm__ volatile("outl %0, %1" : : "a"(value), "Nd"(port)); }

/* Host bridge 0:0.0, register 0x60: the 64-bit base of the memory-mapped
 * configuration space; bits 2:1 = 0 select 256 MiB, bit 0 enables it. */
static void EnableConfigWindow(void) {
    OutDword(0xCF8, 0x80000000u | 0x64);
    OutDword(0xCFC, 0);
    OutDword(0xCF8, 0x80000000u | 0x60);
    OutDword(0xCFC, STUB_CONFIG_BASE | 1u);
}

void stub_main(void);

void stub_main(void) {
    EnableConfigWindow();
    HostBlock* block = (HostBlock*)STUB_HOST_BLOCK;
    volatile uint8_t* bytes = (volatile uint8_t*)block;
    for (size_t i = 0; i < sizeof(HostBlock); ++i) bytes[i] = 0;
    block->configBase = STUB_CONFIG_BASE;
    block->socket0Bus = STUB_SOCKET0_BUS;
    block->linkSetupEnable = 1;
    ((void (*)(HostBlock*))LINKINIT_ENTRY_ADDRESS)(block);
}
