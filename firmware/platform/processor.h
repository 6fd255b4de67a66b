// Processor services: boot socket identification, the progress port, the fill.
#ifndef LINKINIT_PLATFORM_PROCESSOR_H
#define LINKINIT_PLATFORM_PROCESSOR_H

#include <stdint.h>

namespace linkinit {

uint32_t LocalApicIdRegister();
uint8_t BootSocketIndex();
void PortWrite8(uint16_t port, uint8_t value);
void Fill(void* destination, uint32_t value, uint32_t count, uint8_t unit);

}  // namespace linkinit

#endif
