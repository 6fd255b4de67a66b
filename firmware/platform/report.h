// Progress, status and the fatal stop.
#ifndef LINKINIT_PLATFORM_REPORT_H
#define LINKINIT_PLATFORM_REPORT_H

#include <stdint.h>

#include "boot/host_block.h"
#include "platform/functions.h"

namespace linkinit {

// The hub's scratch registers, on bus 0.
constexpr uint32_t kStatusRegister = 0x9C;
constexpr uint32_t kErrorRegister = 0xA0;
constexpr uint32_t kRevisionStampRegister = 0xA8;
constexpr uint16_t kDefaultProgressPort = 0x80;

// Fatal stop codes (major, minor).
constexpr uint8_t kFatalPresence = 0xE0;
constexpr uint8_t kFatalLink = 0xE1;
constexpr uint8_t kFatalMinorPresence = 0;
constexpr uint8_t kFatalMinorSocketLink = 2;
constexpr uint8_t kFatalMinorHubLink = 3;
constexpr uint8_t kFatalMinorNodeId = 5;

uint16_t ProgressPort(const TopologyContext* ctx);
// Kept out of line: every phase reports from many places, and a call is
// shorter than the status register's read and write.
__attribute__((noinline)) void ReportPhase(const TopologyContext* ctx, uint8_t code);
__attribute__((noinline)) void ReportStep(const TopologyContext* ctx, uint8_t code);
__attribute__((noinline)) void ReportSubStep(const TopologyContext* ctx, uint8_t code);
__attribute__((noinline)) void ReportDetail(const TopologyContext* ctx, uint8_t code);
__attribute__((noinline)) void ReportError(const TopologyContext* ctx, uint8_t major, uint8_t minor);
[[noreturn]] void FatalStop(const TopologyContext* ctx, uint8_t major, uint8_t minor);

}  // namespace linkinit

#endif
