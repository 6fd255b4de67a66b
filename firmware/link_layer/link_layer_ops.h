// The operations of the link layer phase (0xAA): the hub port parameter
// register, the link capability features, the hub link parameter bytes and
// the hub's revision-gated settings.
#ifndef LINKINIT_LINK_LAYER_LINK_LAYER_OPS_H
#define LINKINIT_LINK_LAYER_LINK_LAYER_OPS_H

#include <stdint.h>

#include "common/host_block.h"
#include "platform/config_access.h"
#include "regs/port_link.h"

namespace linkinit {

// ---- The port loop every operation below shares ----

// A step on one active port: true when it found or made a difference. On the
// 32-bit target it takes the port in a register (as LINKINIT_CALLEE_POPS).
#if defined(__i386__)
typedef bool(__attribute__((fastcall)) * PortStep)(PortRecord* port);
#else
typedef bool (*PortStep)(PortRecord* port);
#endif
// Runs step on each active port of the node when it is present, port 0 then
// port 1 below its portCount (for the hub, the ports ForEachActiveHubPort
// visits); true when any step returned true. Out of line: one loop for the
// many per-port steps of the phase.
LINKINIT_CALLEE_POPS bool RunOnActivePorts(const NodeRecord* node, PortStep step);

// ---- PortParameterRegister: in the hub port's link function ----

// The seven packed values; P1..P6 are 3 bits wide, P7 7 bits.
struct PortParameters {
    uint8_t p1, p2, p3, p4, p5, p6, p7;
};

constexpr PortParameters kStandardPortParameters = {1, 1, 1, 1, 1, 1, 100};  // 0x11111164
constexpr PortParameters kAlternatePortParameters = {1, 1, 3, 4, 1, 1, 65};  // 0x11134141

// The register value of a set: each value in its field of the
// PortParameterRegister; every other bit 0.
constexpr uint32_t PackPortParameters(const PortParameters& values) {
    using R = regs::PortParameterRegister;
    return (R::P1.Masked(values.p1) + R::P2.Masked(values.p2) + R::P3.Masked(values.p3) + R::P4.Masked(values.p4) +
            R::P5.Masked(values.p5) + R::P6.Masked(values.p6) + R::P7.Masked(values.p7))
        .set;
}
// True when the seven fields of the port's register differ from the packed expected set.
bool PortParametersDiffer(const PortRecord* port, uint32_t expected);
bool VerifyPortParameters(TopologyContext* ctx);
void ProgramPortParameters(TopologyContext* ctx);

// ---- Link capability features ----

// Capability 2, then capability 0, negotiated on every link between a socket
// port and its peer, then the hub port tuning and link parameter bytes. True
// when the capability passes wrote any register.
bool SetupLinkFeatures(TopologyContext* ctx);

// ---- Hub port tuning and hub link parameter bytes ----

void TuneHubPorts(TopologyContext* ctx);
void ApplyHubLinkParams(PortRecord* hubPort, const LinkOptions* options);
// ApplyHubLinkParams on every active hub port with the port's own options.
void ApplyHubLinkParamsToHubPorts(TopologyContext* ctx);

// ---- Hub physical layer mode and revision fixes ----

// True when a port's physical layer mode had to change.
bool ApplyHubPhyAltMode(TopologyContext* ctx);
void ApplyHubRevision13Fix(TopologyContext* ctx);
void ApplyHubRevision10Fixes(TopologyContext* ctx);
void ReapplyHubPhyValues(TopologyContext* ctx);
void ApplyHubLateRevisionFix(TopologyContext* ctx);

}  // namespace linkinit

#endif
