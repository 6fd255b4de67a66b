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
    regs::ModifyByte(HubFunction(ContextOf(hub), regs::kHubTuning), HubNodeMaskGate::Gate, HubNodeMaskGate::Gate(0));
}

void WriteHubNodeMask(TopologyContext* ctx, NodeRecord* hub) {
    // HubNodeMask and its control through the hub's port 0 protocol slots.
    const PortRecord* port0 = &hub->ports[0];
    const regs::Function<regs::HubProtocolFunction> proto =
        FunctionOnBus(ctx, hub->bus, regs::FunctionId<regs::HubProtocolFunction>{{port0->protoDev, port0->protoFunc}});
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
    regs::Write(proto, regs::HubNodeMask::Whole.Masked(static_cast<uint64_t>(high) << 32 | low));
    ReportStep(ctx, kStepNodeMaskWritten);
    regs::Write(proto, HubNodeMaskControl::Valid(1));
    ReportStep(ctx, kStepNodeMaskControl);
}

// From revision 0x13, unless the straps keep them, the gate and the mask's valid bit are cleared again.
// The hub's functions are formed once, before the first access.
void FinishHubNodeMask(TopologyContext* ctx) {
    const NodeRecord* hub = Hub(ctx);
    if (hub->present == 0 || hub->revision < kRevision13) return;
    const regs::Function<regs::HubControlFunction> control = HubFunction(ctx, regs::kHubControl);
    const regs::Function<regs::HubTuningFunction> tuning = HubFunction(ctx, regs::kHubTuning);
    const regs::Function<regs::HubProtocolFunction> protocol = HubFunction(ctx, regs::kHubProtocol);
    if (regs::Read(control, regs::HubTopologyStraps::KeepMaskSetup) != 0) return;
    regs::Modify(tuning, HubNodeMaskGate::Gate(0));
    regs::Modify(protocol, HubNodeMaskControl::Valid(0));
}

}  // namespace linkinit
