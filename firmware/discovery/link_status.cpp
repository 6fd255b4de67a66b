#include "boot/records.h"
#include "discovery/discovery.h"
#include "platform/config_access.h"
#include "platform/report.h"

namespace linkinit {
namespace {

// Physical layer registers, socket offset / hub offset.
constexpr uint32_t kVendorRegister = 0;
constexpr uint32_t kSocketLinkStatus = 0x80;
constexpr uint32_t kHubLinkStatus = 0x840;
constexpr uint32_t kSocketLinkState = 0x68;
constexpr uint32_t kHubLinkState = 0x828;
constexpr uint32_t kLinkUpBit = 1u << 0;
constexpr unsigned kReadyShift = 26;
constexpr unsigned kLinkStateShift = 8;
constexpr uint32_t kLinkStateMask = 0x7;

// Socket ports: link layer 0x50 bit 31 (leads to the hub), physical layer 0x50 ratios.
constexpr uint32_t kSocketLinkInfo = 0x50;
constexpr uint32_t kTowardHubBit = 1u << 31;
constexpr uint32_t kSocketRatios = 0x50;
constexpr uint32_t kRatioMask = 0x7F;

// Hub ports: what the link layer received from the socket, in reading order.
constexpr uint32_t kRxParam0 = 0xCC;
constexpr uint32_t kRxParam1 = 0xD0;
constexpr uint32_t kRxParamBytes[2] = {0xD4, 0xD8};
// Hub ports: physical layer error bits, captured then cleared.
constexpr uint32_t kHubPhyErrors = 0x820;
constexpr uint32_t kPhyErrorMask = 0xFFFF;

// Hub registers on the hub's bus.
constexpr uint32_t kHubPortStatus[2] = {0x200, 0x280};
constexpr uint32_t kHubTowardHubRegister = 0x9C;
constexpr unsigned kHubTowardHubShift = 28;

// The socket device whose revision 0 reports the ready bit inverted.
constexpr uint16_t kInvertedReadyDevice = 0x2C40;
constexpr uint8_t kInvertedReadyRevision = 0;

// Step, sub-step and detail codes of phase 0xA4.
constexpr uint8_t kStepStart = 1;
constexpr uint8_t kStepSocketsChecked = 2;
constexpr uint8_t kStepHubCheck = 3;
constexpr uint8_t kStepHubChecked = 4;
constexpr uint8_t kStepNodeIds = 5;
constexpr uint8_t kStepDone = 6;
constexpr uint8_t kSubNodeStart = 0x10;
constexpr uint8_t kSubPortStart = 0x11;
constexpr uint8_t kSubPortProbe = 0x12;
constexpr uint8_t kSubLinkState = 0x13;
constexpr uint8_t kSubReadyBit = 0x14;
constexpr uint8_t kSubCapture = 0x15;
constexpr uint8_t kSubPortRecorded = 0x16;
constexpr uint8_t kSubPortDone = 0x17;
constexpr uint8_t kSubNodeDone = 0x18;
constexpr uint8_t kSubNodeGood = 0x19;
constexpr uint8_t kDetailLinkDown = 0x10;

// The physical layer offsets differ on the hub, told apart by the bus.
bool OnHubBus(const TopologyContext* ctx, uint8_t bus) { return bus == ctx->nodes[LINKINIT_HUB].bus; }

void CaptureSocketPort(const TopologyContext* ctx, PortRecord* port) {
    if ((ConfigRead32(ctx, port->bus, port->linkDev, port->linkFunc, kSocketLinkInfo) & kTowardHubBit) != 0)
        port->towardHub = 1;  // never cleared
    const uint32_t v = ConfigRead32(ctx, port->bus, port->phyDev, port->phyFunc, kSocketRatios);
    port->curRatio = static_cast<uint8_t>(v & kRatioMask);
    port->ratioField1 = static_cast<uint8_t>((v >> 8) & kRatioMask);
    port->minRatio = static_cast<uint8_t>((v >> 16) & kRatioMask);
    port->maxRatio = static_cast<uint8_t>((v >> 24) & kRatioMask);
}

void CaptureHubPort(const TopologyContext* ctx, PortRecord* port) {
    const ConfigFunction link = ConfigFunctionAt(ctx, port->bus, port->linkDev, port->linkFunc);
    const ConfigFunction phy = ConfigFunctionAt(ctx, port->bus, port->phyDev, port->phyFunc);
    port->rxParam0 = Read32(link, kRxParam0);
    port->rxParam1 = Read32(link, kRxParam1);
    for (unsigned r = 0; r < 2; ++r) {
        const uint32_t v = Read32(link, kRxParamBytes[r]);
        for (unsigned b = 0; b < 4; ++b) port->rxParamBytes[r * 4 + b] = static_cast<uint8_t>(v >> (24 - 8 * b));
    }

    const uint32_t status = ConfigRead32(ctx, port->bus, kHubDevice, kHubControlFunction,
                                         kHubPortStatus[port->portIndex != 0 ? 1 : 0]);
    port->hubPortBit4 = static_cast<uint8_t>((status >> 4) & 1);
    port->hubPortBit5 = static_cast<uint8_t>((status >> 5) & 1);

    const uint32_t errors = Read32(phy, kHubPhyErrors);
    port->phyErrors = static_cast<uint16_t>(errors & kPhyErrorMask);
    Write32(phy, kHubPhyErrors, errors & ~kPhyErrorMask);
}

// The link checks on a physical layer function already built; onHub selects
// the hub's offsets.
bool LinkUpAt(ConfigFunction phy, bool onHub) {
    if (FunctionAbsent(Read16(phy, kVendorRegister))) return false;
    return (Read32(phy, onHub ? kHubLinkStatus : kSocketLinkStatus) & kLinkUpBit) != 0;
}

uint8_t LinkStateAt(ConfigFunction phy, bool onHub) {
    const uint32_t state = Read32(phy, onHub ? kHubLinkState : kSocketLinkState);
    return static_cast<uint8_t>((state >> kLinkStateShift) & kLinkStateMask);
}

uint8_t ReadyBitAt(ConfigFunction phy, bool onHub) {
    return static_cast<uint8_t>((Read32(phy, onHub ? kHubLinkStatus : kSocketLinkStatus) >> kReadyShift) & 1);
}

}  // namespace

bool PhyLinkUp(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function) {
    return LinkUpAt(ConfigFunctionAt(ctx, bus, device, function), OnHubBus(ctx, bus));
}

uint8_t PhyLinkState(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function) {
    return LinkStateAt(ConfigFunctionAt(ctx, bus, device, function), OnHubBus(ctx, bus));
}

uint8_t PhyReadyBit(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function) {
    return ReadyBitAt(ConfigFunctionAt(ctx, bus, device, function), OnHubBus(ctx, bus));
}

int CheckPort(PortRecord* port) {
    const TopologyContext* ctx = ContextOf(port);
    const ConfigFunction phy = ConfigFunctionAt(ctx, port->bus, port->phyDev, port->phyFunc);
    const bool onHub = OnHubBus(ctx, port->bus);
    ReportSubStep(ctx, kSubPortProbe);
    if (!LinkUpAt(phy, onHub)) {
        ReportDetail(ctx, kDetailLinkDown);  // nothing is recorded for a down port
        return IsReducedTopology(ctx) ? 0 : -1;
    }
    ReportSubStep(ctx, kSubLinkState);
    port->linkState = LinkStateAt(phy, onHub);
    ReportSubStep(ctx, kSubReadyBit);
    port->linkReady = ReadyBitAt(phy, onHub);
    const bool socketPort = IsSocketPort(port);
    if (socketPort && DeviceIs(OwnerOf(port), kInvertedReadyDevice, kInvertedReadyRevision))
        port->linkReady = port->linkReady == 0 ? 1 : 0;  // this socket stepping reports the bit inverted
    ReportSubStep(ctx, kSubCapture);
    if (socketPort)
        CaptureSocketPort(ctx, port);
    else
        CaptureHubPort(ctx, port);
    port->active = 1;
    ReportSubStep(ctx, kSubPortRecorded);
    return 0;
}

int CheckNodeLinks(NodeRecord* node) {
    const TopologyContext* ctx = ContextOf(node);
    ReportSubStep(ctx, kSubNodeStart);
    unsigned errors = 0;
    for (unsigned p = 0, limit = PortLimit(node); p < limit; ++p) {
        ReportSubStep(ctx, kSubPortStart);
        if (CheckPort(&node->ports[p]) < 0) ++errors;
        ReportSubStep(ctx, kSubPortDone);
    }
    ReportSubStep(ctx, kSubNodeDone);
    if (errors != 0) return -1;
    ReportSubStep(ctx, kSubNodeGood);
    return 0;
}

void CheckLinks(TopologyContext* ctx) {
    ReportStep(ctx, kStepStart);
    for (unsigned s = 0; s < 2; ++s) {
        NodeRecord* socket = Socket(ctx, s);
        if (socket->present != 0 && CheckNodeLinks(socket) < 0) FatalStop(ctx, kFatalLink, kFatalMinorSocketLink);
    }
    ReportStep(ctx, kStepSocketsChecked);
    ReportStep(ctx, kStepHubCheck);

    NodeRecord* hub = Hub(ctx);
    if (hub->present != 0) {
        if (CheckNodeLinks(hub) < 0) FatalStop(ctx, kFatalLink, kFatalMinorHubLink);
        // Names the hub port on the hub's side of the topology, whether or not its link is up.
        const uint32_t v = ConfigRead32(ctx, hub->bus, kHubDevice, kHubIdentityFunction, kHubTowardHubRegister);
        hub->ports[(v >> kHubTowardHubShift) & 1].towardHub = 1;
    }
    ReportStep(ctx, kStepHubChecked);
    ReportStep(ctx, kStepNodeIds);

    if (hub->present != 0) ReadHubNodeId(ctx);
    for (unsigned s = 0; s < 2; ++s) {
        NodeRecord* socket = Socket(ctx, s);
        if (socket->present != 0) SocketNodeId(socket);
    }
    PairPeers(ctx);
    ReportStep(ctx, kStepDone);
}

}  // namespace linkinit
