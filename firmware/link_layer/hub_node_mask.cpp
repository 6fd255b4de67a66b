#include "common/records.h"
#include "common/report.h"
#include "link_layer/link_layer.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/hub_control.h"
#include "regs/hub_functions.h"
#include "regs/hub_protocol.h"

namespace linkinit {
namespace {

using regs::HubNodeMaskControl;
using regs::HubNodeMaskGate;

constexpr uint8_t kRevision13 = 0x13;
constexpr uint8_t kNodeIdLimit = 64;

}  // namespace

// The gate bit of HubNodeMaskGate, cleared through the byte that holds it.
void PrepareHubNodeMask(NodeRecord* hub) {
    const ConfigFunction gate = HubFunction(ContextOf(hub), regs::kHubTuning);
    regs::Update8(gate, HubNodeMaskGate::Gate.InByte(), 0);
}

void WriteHubNodeMask(TopologyContext* ctx, NodeRecord* hub) {
    // HubNodeMask and its control through the hub's port 0 protocol slots.
    const PortRecord* port0 = &hub->ports[0];
    const ConfigFunction proto = FunctionOnBus(ctx, hub->bus, {port0->protoDev, port0->protoFunc});
    ReportStep(ctx, kStepNodeMaskStart);
    uint32_t low = 0;
    uint32_t high = 0;
    const PortRecord* port1 = &hub->ports[1];
    // No node is marked when hub port 1 has no peer or the peer's node id has no bit in the mask.
    const PortRecord* peer = port1->active != 0 ? PeerOf(port1) : nullptr;
    if (peer != nullptr && OwnerOf(peer)->nodeId < kNodeIdLimit) {
        const uint8_t id = OwnerOf(peer)->nodeId;
        if (id < 32) {
            low = 1u << id;
        } else {
            high = 1u << (id - 32);
        }
    }
    ReportStep(ctx, kStepNodeMaskComputed);
    Write64(proto, regs::HubNodeMask::kOffset, low, high);
    ReportStep(ctx, kStepNodeMaskWritten);
    Write32(proto, HubNodeMaskControl::kOffset, HubNodeMaskControl::Valid.Mask());
    ReportStep(ctx, kStepNodeMaskControl);
}

// From revision 0x13, unless the straps keep them, the gate and the mask's valid bit are cleared again.
// The hub's functions are formed once, before the first access.
void FinishHubNodeMask(TopologyContext* ctx) {
    const NodeRecord* hub = Hub(ctx);
    if (hub->present == 0 || hub->revision < kRevision13) return;
    const ConfigFunction control = HubFunction(ctx, regs::kHubControl);
    const ConfigFunction tuning = HubFunction(ctx, regs::kHubTuning);
    const ConfigFunction protocol = HubFunction(ctx, regs::kHubProtocol);
    if (regs::Read(control, regs::HubTopologyStraps::KeepMaskSetup) != 0) return;
    regs::Clear32(tuning, HubNodeMaskGate::Gate);
    regs::Clear32(protocol, HubNodeMaskControl::Valid);
}

}  // namespace linkinit
