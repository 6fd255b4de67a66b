#include "common/records.h"
#include "link_speed/link_speed.h"
#include "platform/config_access.h"
#include "platform/processor.h"
#include "regs/access.h"
#include "regs/hub_control.h"
#include "regs/port_link.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

using regs::PhyControl;

// The module's one writable table: the trials of the current port's sweep.
CalibrationEntry gCalibrationTable[kCalibrationSteps];

constexpr uint8_t kCalibratedRevision = 0x13;

// Hub port: bit 5 of HubPortMaskA brackets the sweeps; HubPortControl gets this value after them.
constexpr uint32_t kHubPortDone = 0x108;

// The setting goes to the socket port's SocketElectricalC 23:16, from 0xF0 down in steps of 0x10.
constexpr auto kSetting = regs::SocketElectricalC::Pair0;
constexpr uint8_t kFirstSetting = 0xF0;
constexpr uint8_t kSettingStep = 0x10;
constexpr uint8_t kStatusTrained = 0x40;

// The choice when no step trained: the first entry with status 0x50 or 0x30
// decides, adding to its setting by the status and whether it saw errors.
constexpr uint8_t kStatusA = 0x50;  // adds 2, or 4 with errors
constexpr uint8_t kStatusB = 0x30;  // adds 5, or 3 with errors
constexpr uint8_t kFallbackSetting = 0x41;

// The setting chosen from the table, when no step gave the trained status.
uint8_t ChooseSetting() {
    for (const CalibrationEntry& entry : gCalibrationTable) {
        const bool errors = entry.errorA != 0 || entry.errorB != 0;
        if (entry.status == kStatusA) return static_cast<uint8_t>(entry.setting + (errors ? 4 : 2));
        if (entry.status == kStatusB) return static_cast<uint8_t>(entry.setting + (errors ? 3 : 5));
    }
    return kFallbackSetting;
}

// ctx: the port's context.
bool LinkedToHub(TopologyContext* ctx, const PortRecord* port) {
    return port->peer != 0 && OwnerOf(PeerOf(port)) == Hub(ctx);
}

// Before all sweeps the training bit is cleared on every active hub port;
// after them HubPortControl takes kHubPortDone (no read) and the bit is set.
// The rows are at port 0's registers (ApplyToActiveHubPorts).
constexpr regs::Change kOpenHubPort[] = {
    regs::Row(regs::Copy{0}, regs::HubPortMaskATraining(0)),
};
constexpr regs::Change kCloseHubPort[] = {
    regs::WholeRow(regs::Copy{0}, regs::HubPortControl::Whole(kHubPortDone)),
    regs::Row(regs::Copy{0}, regs::HubPortMaskATraining(1)),
};

}  // namespace

const CalibrationEntry* CalibrationTable() { return gCalibrationTable; }

namespace {

// The PhyControl registers a retrain of a hub port sets bit 0 of, in order:
// the hub port's, then those of the hub ports linked to the boot socket.
// The records do not change during the sweeps, so a sweep gathers them once.
struct RetrainTargets {
    regs::Located<PhyControl> control[3];
    unsigned count;

    void Add(const PortRecord* port) { control[count++] = Locate<PhyControl>(port); }
    void Retrain() const {
        for (unsigned i = 0; i < count; ++i) regs::Modify(control[i], PhyControl::Retrain(1));
    }
};

// Out of line: smaller than its copy in the sweep.
[[gnu::noinline]] RetrainTargets TargetsOf(PortRecord* hubPort) {
    TopologyContext* ctx = ContextOf(hubPort);
    RetrainTargets targets = {};
    targets.Add(hubPort);
    if (IsReducedTopology(ctx)) return targets;
    // With no socket marked present and boot socket there is no boot socket link to retrain.
    for (unsigned s = 0; s < 2; ++s) {
        NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0 || socket->bootSocket == 0) continue;
        for (unsigned p = 0, limit = PortLimit(socket); p < limit; ++p) {
            const PortRecord* port = &socket->ports[p];
            if (port->active != 0 && LinkedToHub(ctx, port)) targets.Add(PeerOf(port));
        }
        break;
    }
    return targets;
}

}  // namespace

// Out of line: its retrain targets and function addresses stay out of the entry's frame.
[[gnu::noinline]] void SweepPortSetting(TopologyContext* ctx, PortRecord* port) {
    if (!LinkedToHub(ctx, port)) return;  // nothing to sweep against
    PortRecord* hubPort = PeerOf(port);
    const regs::Function<regs::PortPhyFunction> phy = PhyOf(port);
    const regs::Function<regs::PortPhyFunction> hubPhy = PhyOf(hubPort);
    const RetrainTargets retrain = TargetsOf(hubPort);
    Fill(gCalibrationTable, 0, sizeof(gCalibrationTable), 1);
    // The swept port is a socket port whatever bus it is on: its PhyControl is at the socket offset.
    regs::Modify(phy, false, PhyControl::SweepEnable(1));
    uint8_t setting = kFirstSetting;
    for (CalibrationEntry& entry : gCalibrationTable) {
        entry.setting = setting;
        setting = static_cast<uint8_t>(setting - kSettingStep);
        regs::Modify(phy, kSetting.Masked(entry.setting));
        retrain.Retrain();
        entry.status = static_cast<uint8_t>(regs::Read(hubPhy, regs::TrainingStatus::Status));
        entry.errorA = regs::Read(hubPhy, regs::TrainingErrorsA::Whole);
        entry.errorB = regs::Read(hubPhy, regs::TrainingErrorsB::Whole);
        if (entry.status == kStatusTrained) return;
    }
    regs::Modify(phy, kSetting.Masked(ChooseSetting()));
    retrain.Retrain();
}

void CalibrateHubLinks(TopologyContext* ctx) {
    if (Hub(ctx)->revision != kCalibratedRevision) return;
    ApplyToActiveHubPorts(ctx, kOpenHubPort);
    // The active socket ports, gathered once: the sweeps change no record.
    PortRecord* ports[6];
    const unsigned n = CollectPorts(ctx, kSocketNodes | kActivePorts, ports);
    // The sweep passes over ports not linked to the hub; the hub's revision was checked above.
    for (unsigned i = 0; i < n; ++i) SweepPortSetting(ctx, ports[i]);
    ApplyToActiveHubPorts(ctx, kCloseHubPort);
    // Socket ports toward the hub, after all sweeps.
    for (unsigned i = 0; i < n; ++i) {
        if (ports[i]->towardHub != 0) Modify(ports[i], regs::SocketLinkControl::Calibrated.Ones());
    }
}

}  // namespace linkinit
