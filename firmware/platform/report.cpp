/*
 * Publishes progress and errors through two hub scratch registers and an I/O port. The status
 * register holds phase, step, sub-step and detail, from the top byte down. Phase and step reports
 * zero the bytes below their own, while sub-step and detail reports replace just their own byte.
 */
#include "platform/report.h"

#include "boot/records.h"
#include "platform/backend.h"
#include "platform/config_access.h"
#include "platform/processor.h"

namespace linkinit {
namespace {

uint32_t ReadStatus(const TopologyContext* ctx) {
    return ConfigRead32(ctx, 0, kHubDevice, kHubScratchFunction, kStatusRegister);
}

void WriteStatus(const TopologyContext* ctx, uint32_t value) {
    ConfigWrite32(ctx, 0, kHubDevice, kHubScratchFunction, kStatusRegister, value);
}

}  // namespace

uint16_t ProgressPort(const TopologyContext* ctx) {
    const HostBlock* host = HostOf(ctx);
    return host->useOwnPort != 0 ? host->progressPort : kDefaultProgressPort;
}

void ReportPhase(const TopologyContext* ctx, uint8_t code) {
    PortWrite8(ProgressPort(ctx), code);
    WriteStatus(ctx, static_cast<uint32_t>(code) << 24);
}

void ReportStep(const TopologyContext* ctx, uint8_t code) {
    WriteStatus(ctx, (ReadStatus(ctx) & 0xFF000000) | static_cast<uint32_t>(code) << 16);
}

void ReportSubStep(const TopologyContext* ctx, uint8_t code) {
    WriteStatus(ctx, (ReadStatus(ctx) & 0xFFFF00FF) | static_cast<uint32_t>(code) << 8);
}

void ReportDetail(const TopologyContext* ctx, uint8_t code) {
    WriteStatus(ctx, (ReadStatus(ctx) & 0xFFFFFF00) | code);
}

// The previous major and minor move to the low half, so the register keeps the last two errors:
// 0xE1020000 followed by major 0xE0, minor 0 becomes 0xE000E102.
void ReportError(const TopologyContext* ctx, uint8_t major, uint8_t minor) {
    const uint32_t old = ConfigRead32(ctx, 0, kHubDevice, kHubScratchFunction, kErrorRegister);
    ConfigWrite32(ctx, 0, kHubDevice, kHubScratchFunction, kErrorRegister,
                  static_cast<uint32_t>(major) << 24 | static_cast<uint32_t>(minor) << 16 | old >> 16);
    PortWrite8(ProgressPort(ctx), major);
}

// The error is recorded first, as the loop never returns.
void FatalStop(const TopologyContext* ctx, uint8_t major, uint8_t minor) {
    ReportError(ctx, major, minor);
    backend::LoopForever();
}

}  // namespace linkinit
