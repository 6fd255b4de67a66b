// Progress, status and the fatal stop.
#ifndef LINKINIT_COMMON_REPORT_H
#define LINKINIT_COMMON_REPORT_H

#include <stdint.h>

#include "common/codes.h"
#include "common/host_block.h"
#include "platform/config_access.h"

namespace linkinit {

constexpr uint16_t kDefaultProgressPort = 0x80;

uint16_t ProgressPort(const TopologyContext* ctx);
// Kept out of line: every phase reports from many places, and a call is
// shorter than the status register's read and write. Both arguments go on
// the stack and the report removes them: a call site is two pushes and the
// call. Marked used so that the link-time optimiser keeps the context
// argument: a call pushes the pointer its caller holds instead of loading
// the configuration base from it.
// Phase and fatal codes are 0x80 and above: passed as signed bytes, each is
// loaded or pushed as one sign-extended byte instead of four.
[[gnu::noinline, gnu::used]] LINKINIT_STACK_CALLEE_POPS void ReportPhaseCode(const TopologyContext* ctx, int8_t code);
[[gnu::always_inline]] inline void ReportPhase(const TopologyContext* ctx, uint8_t code) {
    ReportPhaseCode(ctx, static_cast<int8_t>(code));
}
[[gnu::noinline, gnu::used]] LINKINIT_STACK_CALLEE_POPS void ReportStep(const TopologyContext* ctx, uint8_t code);
[[gnu::noinline, gnu::used]] LINKINIT_STACK_CALLEE_POPS void ReportSubStep(const TopologyContext* ctx, uint8_t code);
[[gnu::noinline, gnu::used]] LINKINIT_STACK_CALLEE_POPS void ReportDetail(const TopologyContext* ctx, uint8_t code);
// The error report; the fatal stop is its one caller in the module, into which it folds.
void ReportError(const TopologyContext* ctx, uint8_t major, uint8_t minor);
[[noreturn]] void FatalStopCode(const TopologyContext* ctx, int8_t major, uint8_t minor);
[[noreturn, gnu::always_inline]] inline void FatalStop(const TopologyContext* ctx, uint8_t major, uint8_t minor) {
    FatalStopCode(ctx, static_cast<int8_t>(major), minor);
}

}  // namespace linkinit

#endif
