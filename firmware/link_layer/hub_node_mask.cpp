#include "boot/records.h"
#include "link_layer/link_layer.h"
#include "link_layer/register_access.h"
#include "platform/report.h"

namespace linkinit {
namespace {

// D13:F7 offset 0x30C bit 20, also reached as bit 4 of its byte at 0x30E.
constexpr uint8_t kMaskGateDevice = 13;
constexpr uint8_t kMaskGateFunction = 7;
constexpr uint32_t kMaskGate = 0x30C;
constexpr uint32_t kMaskGateBit = 1u << 20;
constexpr uint32_t kMaskGateByte = 0x30E;
constexpr uint8_t kMaskGateByteBit = 1u << 4;

// HubNodeMask (64 bits at 0x44) and HubNodeMaskControl (0x40) in the protocol function, D16:F1.
constexpr uint8_t kProtocolDevice = 16;
constexpr uint8_t kProtocolFunction = 1;
constexpr uint32_t kHubNodeMask = 0x44;
constexpr uint32_t kHubNodeMaskControl = 0x40;
constexpr uint32_t kMaskValid = 1u << 0;

// D20:F2 offset 0xD4 bit 31 keeps the mask gate and control as written.
constexpr uint32_t kHubStrapRegister = 0xD4;
constexpr uint32_t kKeepMaskSetup = 1u << 31;

constexpr uint8_t kRevision13 = 0x13;
constexpr uint8_t kNodeIdLimit = 64;

}  // namespace

void PrepareHubNodeMask(NodeRecord* hub) {
    const ConfigFunction gate = HubFunction(ContextOf(hub), kMaskGateDevice, kMaskGateFunction);
    Write8(gate, kMaskGateByte, static_cast<uint8_t>(Read8(gate, kMaskGateByte) & ~kMaskGateByteBit));
}

void WriteHubNodeMask(TopologyContext* ctx, NodeRecord* hub) {
    ReportStep(ctx, 1);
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
    ReportStep(ctx, 2);
    const PortRecord* port0 = &hub->ports[0];
    ConfigWrite64(ctx, hub->bus, port0->protoDev, port0->protoFunc, kHubNodeMask, low, high);
    ReportStep(ctx, 3);
    ConfigWrite32(ctx, hub->bus, port0->protoDev, port0->protoFunc, kHubNodeMaskControl, kMaskValid);
    ReportStep(ctx, 4);
}

void FinishHubNodeMask(TopologyContext* ctx) {
    const NodeRecord* hub = Hub(ctx);
    if (hub->present == 0 || hub->revision < kRevision13) return;
    if ((Read32(HubFunction(ctx, kHubDevice, kHubControlFunction), kHubStrapRegister) & kKeepMaskSetup) != 0)
        return;
    Update32(HubFunction(ctx, kMaskGateDevice, kMaskGateFunction), kMaskGate, kMaskGateBit, 0);
    Update32(HubFunction(ctx, kProtocolDevice, kProtocolFunction), kHubNodeMaskControl, kMaskValid, 0);
}

}  // namespace linkinit
