// Link speed and electrical setup, and the warm reset.
#ifndef LINKINIT_LINK_SPEED_LINK_SPEED_H
#define LINKINIT_LINK_SPEED_LINK_SPEED_H

#include <stdint.h>

#include "common/codes.h"
#include "common/host_block.h"
#include "regs/access.h"
#include "regs/port_phy.h"

namespace linkinit {

// The phase: hub preparation, then frequency and electricals while the
// topology is incomplete, or feature enables and calibration once it is.
void RunLinkSpeedPhase(TopologyContext* ctx);
void WarmResetIfUnconfigured(TopologyContext* ctx);

// ---- Frequency selection ----

// requestedSpeed values with a meaning of their own.
constexpr uint8_t kRequestLeaveSpeed = 6;
constexpr uint8_t kRequestTargetSpeed = 32;
constexpr uint8_t kRequestCodeTarget = 0x20;
constexpr uint8_t kRequestCodeAuto = 0;

// Decides the link speed: commits selectedSpeed and writes the ratio, or
// stores targetSpeed and requests a speed-change reset.
void SelectLinkFrequency(TopologyContext* ctx);
// The LinkSpeed of the lowest maxRatio among the active ports of the present sockets, or 0xFF.
uint8_t CommonLinkSpeed(const TopologyContext* ctx);
// Every active socket port supports the speed's ratio; false with no active socket port.
bool SpeedSupportedByAllPorts(const TopologyContext* ctx, uint8_t speed);
// The speed of the hub's straps (HubSpeedStraps; strap value 0 without a hub); 0 for strap 3.
uint8_t HubStrapLinkSpeed(const TopologyContext* ctx);

// ---- Per-port electrical programming ----

void ProgramLinkElectricals(TopologyContext* ctx);
// The active ports of one node: window sequence, overrides, PhyControl bits.
void ProgramNodePorts(NodeRecord* node, HostBlock* host);
// The port's SpeedSettings (in its link options) for selectedSpeed; null when no speed is committed.
SpeedSettings* SelectSpeedSettings(const PortRecord* port, const HostBlock* host);

// ---- Link feature enables ----

// Brings PhyControl bit 22 of every active port in line with linkFeatureEnable;
// a change on any port requests a reset of kind 6.
void ApplyLinkFeatureEnables(TopologyContext* ctx);

// ---- Socket link slots ----

void ProgramSocketLinkSlots(TopologyContext* ctx);
// Timing register of the slot (0 or 1) in global, the socket global function
// of the socket owning the bound port.
void MatchSlotTiming(regs::Function<regs::SocketGlobalFunction> global, const PortRecord* port, unsigned slot);

// ---- Hub link settings ----

// The fixed sequences' hub physical-layer registers from HubPhyAt900 on,
// named in one byte by their dword above it: 256 dwords.
using HubPhyDwords = regs::DwordsFrom<regs::HubPhyAt900>;

// The rows at the registers of every active hub port in the hub's control
// function (HubPortControl, HubPortMaskA): each row's offset is port 0's.
// Every register of the rows has HubPortControl's stride.
void ApplyToActiveHubPorts(TopologyContext* ctx, const regs::Change* rows, unsigned count);
template <unsigned N>
void ApplyToActiveHubPorts(TopologyContext* ctx, const regs::Change (&rows)[N]) {
    ApplyToActiveHubPorts(ctx, rows, N);
}

// Enable bits of the active hub ports and the hub, on every run of the phase.
void PrepareHubPorts(TopologyContext* ctx);
// The fixed sequence into every inactive hub port, when inactiveHubPortSetup asks for it.
void SetupInactiveHubPorts(TopologyContext* ctx);

// ---- Hub link calibration sweep ----

#pragma pack(push, 1)
// One trial of the sweep.
struct CalibrationEntry {
    uint8_t setting;  // SocketElectricalC 23:16 of the socket port
    uint8_t status;   // TrainingStatus 31:24 of the hub port after the retrain
    uint32_t errorA;  // the hub port's TrainingErrorsA
    uint32_t errorB;  // the hub port's TrainingErrorsB
};
#pragma pack(pop)
static_assert(sizeof(CalibrationEntry) == 10, "CalibrationEntry size");
constexpr unsigned kCalibrationSteps = 16;

// Revision 0x13 hubs: every socket-to-hub link tuned by the sixteen-step sweep.
void CalibrateHubLinks(TopologyContext* ctx);
// One socket port's sweep against its hub peer, and the choice.
void SweepPortSetting(TopologyContext* ctx, PortRecord* port);
// The table as the latest sweep left it (read-only view).
const CalibrationEntry* CalibrationTable();

}  // namespace linkinit

#endif
