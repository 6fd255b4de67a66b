#include "boot/records.h"
#include "link_speed/link_speed.h"
#include "link_speed/port_access.h"
#include "platform/config_access.h"
#include "platform/processor.h"

namespace linkinit {
namespace {

// The module's one writable table: the trials of the current port's sweep.
CalibrationEntry gCalibrationTable[kCalibrationSteps];

constexpr uint8_t kCalibratedRevision = 0x13;

// Hub D20:F2, per hub port: 0x204 / 0x284 bit 5 brackets the sweeps, 0x200 / 0x280 gets 0x108 after them.
constexpr uint32_t kHubPortControl = 0x200;
constexpr uint32_t kHubPortTraining = 0x204;
constexpr uint32_t kHubTrainingBit = 1u << 5;
constexpr uint32_t kHubPortDone = 0x108;

// Socket port: PhyControl bit 3 before the sweep; the setting in phy 0x9C bits 23:16.
constexpr uint32_t kSweepEnable = 1u << 3;
constexpr uint32_t kSettingRegister = 0x9C;
constexpr uint32_t kSettingMask = 0x00FF0000;
constexpr unsigned kSettingShift = 16;
constexpr uint8_t kFirstSetting = 0xF0;
constexpr uint8_t kSettingStep = 0x10;

// Hub port: PhyControl bit 0 retrains; status 0x860 bits 31:24, errors 0xA10 and 0xA14.
constexpr uint32_t kRetrain = 1u << 0;
constexpr uint32_t kStatusRegister = 0x860;
constexpr unsigned kStatusShift = 24;
constexpr uint32_t kErrorARegister = 0xA10;
constexpr uint32_t kErrorBRegister = 0xA14;
constexpr uint8_t kStatusTrained = 0x40;

// Socket port link function 0x50 bits 20:19, for ports toward the hub, after all sweeps.
constexpr uint32_t kLinkControl = 0x50;
constexpr uint32_t kLinkCalibrated = 0x180000;

// The choice when no step trained: the first entry with one of these statuses decides.
struct ChoiceRule {
    uint8_t status;
    bool errors;  // errorA or errorB non-zero
    uint8_t add;
};
constexpr ChoiceRule kChoiceRules[] = {
    {0x50, false, 2},
    {0x30, true, 3},
    {0x50, true, 4},
    {0x30, false, 5},
};
constexpr uint8_t kFallbackSetting = 0x41;

void WriteSetting(ConfigFunction phy, uint8_t setting) {
    Update32(phy, kSettingRegister, kSettingMask, static_cast<uint32_t>(setting) << kSettingShift);
}

// The setting chosen from the table, when no step gave the trained status.
uint8_t ChooseSetting() {
    for (const CalibrationEntry& entry : gCalibrationTable) {
        const bool errors = entry.errorA != 0 || entry.errorB != 0;
        for (const ChoiceRule& rule : kChoiceRules) {
            if (rule.status == entry.status && rule.errors == errors)
                return static_cast<uint8_t>(entry.setting + rule.add);
        }
    }
    return kFallbackSetting;
}

bool LinkedToHub(const PortRecord* port) { return port->peer != 0 && IsHubNode(OwnerOf(PeerOf(port))); }

uint32_t HubPortTrainingRegister(unsigned portIndex) { return speed::HubPortRegister(kHubPortTraining, portIndex); }

// Before all sweeps: bit 5 of 0x204 / 0x284 cleared on every active hub port.
void OpenHubPorts(TopologyContext* ctx) {
    ForEachHubPort(ctx, true, [&](const PortRecord* port, unsigned p) {
        ConfigUpdate32(ctx, port->bus, kHubDevice, kHubControlFunction,
                       HubPortTrainingRegister(p), kHubTrainingBit, 0);
    });
}

// After all sweeps: 0x108 into 0x200 / 0x280 (no read), then bit 5 of 0x204 / 0x284 set.
void CloseHubPorts(TopologyContext* ctx) {
    ForEachHubPort(ctx, true, [&](const PortRecord* port, unsigned p) {
        ConfigWrite32(ctx, port->bus, kHubDevice, kHubControlFunction,
                      speed::HubPortRegister(kHubPortControl, p), kHubPortDone);
        ConfigUpdate32(ctx, port->bus, kHubDevice, kHubControlFunction,
                       HubPortTrainingRegister(p), 0, kHubTrainingBit);
    });
}

}  // namespace

const CalibrationEntry* CalibrationTable() { return gCalibrationTable; }

void RetrainHubPorts(PortRecord* hubPort) {
    TopologyContext* ctx = ContextOf(hubPort);
    speed::UpdatePhyControl(hubPort, 0, kRetrain);
    if (IsReducedTopology(ctx)) return;
    // With no socket marked present and boot socket there is no boot socket link to retrain.
    for (unsigned s = 0; s < 2; ++s) {
        NodeRecord* socket = Socket(ctx, s);
        if (socket->present == 0 || socket->bootSocket == 0) continue;
        for (unsigned p = 0, limit = PortLimit(socket); p < limit; ++p) {
            const PortRecord* port = &socket->ports[p];
            if (port->active != 0 && LinkedToHub(port)) speed::UpdatePhyControl(PeerOf(port), 0, kRetrain);
        }
        return;
    }
}

void SweepPortSetting(TopologyContext*, PortRecord* port) {
    if (!LinkedToHub(port)) return;  // nothing to sweep against
    PortRecord* hubPort = PeerOf(port);
    const ConfigFunction phy = PhyOf(port);
    const ConfigFunction hubPhy = PhyOf(hubPort);
    Fill(gCalibrationTable, 0, sizeof(gCalibrationTable), 1);
    // The swept port is a socket port whatever bus it is on: its PhyControl is at the socket offset.
    Update32(phy, speed::kSocketPhyControl, 0, kSweepEnable);
    for (unsigned k = 0; k < kCalibrationSteps; ++k) {
        CalibrationEntry& entry = gCalibrationTable[k];
        entry.setting = static_cast<uint8_t>(kFirstSetting - kSettingStep * k);
        WriteSetting(phy, entry.setting);
        RetrainHubPorts(hubPort);
        entry.status = static_cast<uint8_t>(Read32(hubPhy, kStatusRegister) >> kStatusShift);
        entry.errorA = Read32(hubPhy, kErrorARegister);
        entry.errorB = Read32(hubPhy, kErrorBRegister);
        if (entry.status == kStatusTrained) return;
    }
    WriteSetting(phy, ChooseSetting());
    RetrainHubPorts(hubPort);
}

void CalibrateHubLinks(TopologyContext* ctx) {
    if (Hub(ctx)->revision != kCalibratedRevision) return;
    OpenHubPorts(ctx);
    ForEachActiveSocketPort(ctx, [&](PortRecord* port, unsigned) {
        if (LinkedToHub(port) && OwnerOf(PeerOf(port))->revision == kCalibratedRevision) SweepPortSetting(ctx, port);
    });
    CloseHubPorts(ctx);
    ForEachActiveSocketPort(ctx, [&](const PortRecord* port, unsigned) {
        if (port->towardHub != 0)
            ConfigUpdate32(ctx, port->bus, port->linkDev, port->linkFunc, kLinkControl, 0, kLinkCalibrated);
    });
}

}  // namespace linkinit
