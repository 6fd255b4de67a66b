/* What the q35 boot ROM hands the image; the smoke test builds the same
 * HostBlock for the host run it compares with. */
#ifndef LINKINIT_QEMU_STUB_H
#define LINKINIT_QEMU_STUB_H

#define STUB_HOST_BLOCK 0x00020000u
#define STUB_CONFIG_BASE 0xB0000000u
#define STUB_SOCKET0_BUS 0xFF

#endif
