#include "common/records.h"
#include "common/report.h"
#include "discovery/discovery.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/hub_control.h"
#include "regs/hub_identity.h"
#include "regs/pci_header.h"
#include "regs/port_link.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

using regs::FrequencyRatios;
using regs::LinkCapabilities;
using regs::LinkStatus;

// The socket device whose revision 0 reports the ready bit inverted.
constexpr uint16_t kInvertedReadyDevice = 0x2C40;
constexpr uint8_t kInvertedReadyRevision = 0;

// What a port with its link up records, read through its functions (phy: its physical layer).
void CaptureSocketPort(PortRecord* port, ConfigFunction phy) {
    if (regs::Read(LinkOf(port), regs::SocketLinkControl::TowardHub) != 0) port->towardHub = 1;  // never cleared
    const uint32_t v = Read32(phy, FrequencyRatios::kOffset);
    port->curRatio = static_cast<uint8_t>(FrequencyRatios::CurRatio.Of(v));
    port->ratioField1 = static_cast<uint8_t>(FrequencyRatios::Ratio1.Of(v));
    port->minRatio = static_cast<uint8_t>(FrequencyRatios::MinRatio.Of(v));
    port->maxRatio = static_cast<uint8_t>(FrequencyRatios::MaxRatio.Of(v));
}

void CaptureHubPort(const TopologyContext* ctx, PortRecord* port, ConfigFunction phy) {
    const ConfigFunction link = LinkOf(port);
    port->rxParam0 = Read32(link, regs::RxParam0::kOffset);
    port->rxParam1 = Read32(link, regs::RxParam1::kOffset);
    // Each dword's bytes, most significant first.
    for (unsigned r = 0; r < 2; ++r) {
        const uint32_t v = __builtin_bswap32(Read32(link, regs::RxParamBytes::Offset(r)));
        __builtin_memcpy(&port->rxParamBytes[r * 4], &v, sizeof(v));
    }

    using regs::HubPortControl;
    const uint32_t status = Read32(FunctionOnBus(ctx, port->bus, regs::kHubControl),
                                   HubPortControl::Offset(port->portIndex != 0 ? 1 : 0));
    port->hubPortBit4 = static_cast<uint8_t>(HubPortControl::Received4.Of(status));
    port->hubPortBit5 = static_cast<uint8_t>(HubPortControl::Received5.Of(status));

    constexpr regs::Field errors = regs::HubPhyErrors::Errors;
    const uint32_t value = Read32(phy, errors.offset);
    port->phyErrors = static_cast<uint16_t>(errors.Of(value));
    Write32(phy, errors.offset, value & ~errors.Mask());
}

// The link checks on a physical layer function already built; onHub selects
// the hub's offsets (the port's bus tells, as the registers declare).
bool LinkUpAt(ConfigFunction phy, bool onHub) {
    if (regs::FunctionAbsent(Read16(phy, regs::VendorId::kOffset))) return false;
    return regs::Read(phy, LinkStatus::LinkUp.At(onHub)) != 0;
}

uint8_t LinkStateAt(ConfigFunction phy, bool onHub) {
    return static_cast<uint8_t>(regs::Read(phy, LinkCapabilities::LinkState.At(onHub)));
}

uint8_t ReadyBitAt(ConfigFunction phy, bool onHub) {
    return static_cast<uint8_t>(regs::Read(phy, LinkStatus::Ready.At(onHub)));
}

bool OnHubBus(const TopologyContext* ctx, uint8_t bus) { return bus == ctx->nodes[LINKINIT_HUB].bus; }

}  // namespace

static_assert(LinkStatus::kChoice == regs::Choice::kByBus && LinkCapabilities::kChoice == regs::Choice::kByBus,
              "the link checks take the hub's offsets by the bus");

bool PhyLinkUp(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function) {
    return LinkUpAt(FunctionAt(ctx->configBase, bus, device, function), OnHubBus(ctx, bus));
}

uint8_t PhyLinkState(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function) {
    return LinkStateAt(FunctionAt(ctx->configBase, bus, device, function), OnHubBus(ctx, bus));
}

uint8_t PhyReadyBit(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function) {
    return ReadyBitAt(FunctionAt(ctx->configBase, bus, device, function), OnHubBus(ctx, bus));
}

namespace {

// CheckPort with the port's context already at hand.
int CheckPortIn(const TopologyContext* ctx, PortRecord* port) {
    const ConfigFunction phy = PhyOf(port);
    const bool onHub = linkinit::OnHubBus(port);
    ReportSubStep(ctx, kSubPortProbe);
    if (!LinkUpAt(phy, onHub)) {
        ReportDetail(ctx, kDetailLinkDown);  // nothing is recorded for a down port
        return IsReducedTopology(ctx) ? 0 : -1;
    }
    ReportSubStep(ctx, kSubLinkState);
    port->linkState = LinkStateAt(phy, onHub);
    ReportSubStep(ctx, kSubReadyBit);
    port->linkReady = ReadyBitAt(phy, onHub);
    // The ready bit's correction touches only the record, so it may follow the capture step's report.
    ReportSubStep(ctx, kSubCapture);
    if (IsSocketPort(port)) {
        if (DeviceIs(OwnerOf(port), kInvertedReadyDevice, kInvertedReadyRevision))
            port->linkReady = port->linkReady == 0 ? 1 : 0;  // this socket stepping reports the bit inverted
        CaptureSocketPort(port, phy);
    } else {
        CaptureHubPort(ctx, port, phy);
    }
    port->active = 1;
    ReportSubStep(ctx, kSubPortRecorded);
    return 0;
}

}  // namespace

int CheckPort(PortRecord* port) { return CheckPortIn(ContextOf(port), port); }

int CheckNodeLinks(NodeRecord* node) {
    const TopologyContext* ctx = ContextOf(node);
    ReportSubStep(ctx, kSubNodeStart);
    unsigned errors = 0;
    for (unsigned p = 0, limit = PortLimit(node); p < limit; ++p) {
        ReportSubStep(ctx, kSubPortStart);
        if (CheckPortIn(ctx, &node->ports[p]) < 0) ++errors;
        ReportSubStep(ctx, kSubPortDone);
    }
    ReportSubStep(ctx, kSubNodeDone);
    if (errors != 0) return -1;
    ReportSubStep(ctx, kSubNodeGood);
    return 0;
}

void CheckLinks(TopologyContext* ctx) {
    ReportStep(ctx, kStepLinksStart);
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
        hub->ports[regs::Read(HubFunction(ctx, regs::kHubIdentity), regs::HubPortRoles::TowardHubPort)].towardHub = 1;
    }
    ReportStep(ctx, kStepHubChecked);
    ReportStep(ctx, kStepNodeIds);

    if (hub->present != 0) ReadHubNodeId(ctx);
    for (unsigned s = 0; s < 2; ++s)
        if (Socket(ctx, s)->present != 0) SocketNodeId(ctx, s);
    PairPeers(ctx);
    ReportStep(ctx, kStepLinksDone);
}

}  // namespace linkinit
