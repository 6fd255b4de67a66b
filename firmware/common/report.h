// Progress, status and the fatal stop.
#ifndef LINKINIT_COMMON_REPORT_H
#define LINKINIT_COMMON_REPORT_H

#include <stdint.h>

#include "common/codes.h"
#include "common/host_block.h"

namespace linkinit {

constexpr uint16_t kDefaultProgressPort = 0x80;

uint16_t ProgressPort(const TopologyContext* ctx);
// Kept out of line: every phase reports from many places, and a call is
// shorter than the status register's read and write. Marked used so that the
// link-time optimiser keeps the context argument: a call then passes the
// pointer its caller holds instead of loading the configuration base from it.
__attribute__((noinline, used)) void ReportPhase(const TopologyContext* ctx, uint8_t code);
__attribute__((noinline, used)) void ReportStep(const TopologyContext* ctx, uint8_t code);
__attribute__((noinline, used)) void ReportSubStep(const TopologyContext* ctx, uint8_t code);
__attribute__((noinline, used)) void ReportDetail(const TopologyContext* ctx, uint8_t code);
__attribute__((noinline, used)) void ReportError(const TopologyContext* ctx, uint8_t major, uint8_t minor);
[[noreturn]] void FatalStop(const TopologyContext* ctx, uint8_t major, uint8_t minor);

}  // namespace linkinit

#endif
