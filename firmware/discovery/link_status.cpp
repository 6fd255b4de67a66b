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

constexpr regs::Value<FrequencyRatios> kRatioFields =
    FrequencyRatios::CurRatio.Ones() + FrequencyRatios::Ratio1.Ones() + FrequencyRatios::MinRatio.Ones() +
    FrequencyRatios::MaxRatio.Ones();
static_assert(FrequencyRatios::CurRatio.kLow == 0 && FrequencyRatios::Ratio1.kLow == 8 &&
                  FrequencyRatios::MinRatio.kLow == 16 && FrequencyRatios::MaxRatio.kLow == 24 &&
                  offsetof(PortRecord, ratioField1) == offsetof(PortRecord, curRatio) + 1 &&
                  offsetof(PortRecord, minRatio) == offsetof(PortRecord, curRatio) + 2 &&
                  offsetof(PortRecord, maxRatio) == offsetof(PortRecord, curRatio) + 3,
              "one ratio per byte, in the record's order (both targets are little-endian)");

static_assert(regs::RxParam1::kOffset == regs::RxParam0::kOffset + 4 &&
                  regs::RxParamBytes::kOffset == regs::RxParam0::kOffset + 8 && regs::RxParamBytes::kStride == 4 &&
                  offsetof(PortRecord, rxParam1) == offsetof(PortRecord, rxParam0) + 4 &&
                  offsetof(PortRecord, rxParamBytes) == offsetof(PortRecord, rxParam0) + 8,
              "the received parameters lie in the record as in the registers");

// What a port with its link up records, read through its functions (phy: its physical layer).
void CaptureSocketPort(PortRecord* port, regs::Function<regs::PortPhyFunction> phy) {
    if (Read(port, regs::SocketLinkControl::TowardHub) != 0) port->towardHub = 1;  // never cleared
    // The four 7-bit ratios, one per byte, land in the record's four ratio bytes at once.
    const uint32_t v = regs::ReadFields(phy, kRatioFields);
    __builtin_memcpy(&port->curRatio, &v, sizeof(v));
}

void CaptureHubPort(const TopologyContext* ctx, PortRecord* port, regs::Function<regs::PortPhyFunction> phy) {
    const regs::Function<regs::PortLinkFunction> link = LinkOf(port);
    // RxParam0, RxParam1 and the two RxParamBytes dwords, in this order; the last two
    // stored byte by byte, most significant first.
    for (unsigned r = 0; r < 4; ++r) {
        uint32_t v = regs::ReadDwordOfRun<regs::RxParam0>(link, r);
        if (r >= 2) v = __builtin_bswap32(v);
        __builtin_memcpy(reinterpret_cast<uint8_t*>(&port->rxParam0) + static_cast<size_t>(r) * 4, &v, sizeof(v));
    }

    using regs::HubPortControl;
    const uint32_t status = regs::Read(FunctionOnBus(ctx, port->bus, regs::kHubControl),
                                       regs::Copy{port->portIndex != 0 ? 1u : 0u}, HubPortControl::Whole);
    port->hubPortBit4 = static_cast<uint8_t>(HubPortControl::Received4.Of(status));
    port->hubPortBit5 = static_cast<uint8_t>(HubPortControl::Received5.Of(status));

    using regs::HubPhyErrors;
    const uint32_t value = regs::Read(phy, HubPhyErrors::Whole);
    port->phyErrors = static_cast<uint16_t>(HubPhyErrors::Errors.Of(value));
    regs::WriteOver(phy, value, HubPhyErrors::Errors(0));
}

// The link checks on a physical layer function already built; onHub selects
// the hub's offsets (the port's bus tells, as the registers declare).
bool LinkUpAt(regs::Function<regs::PortPhyFunction> phy, bool onHub) {
    if (regs::FunctionAbsent(static_cast<uint16_t>(regs::Read(phy, regs::VendorId::Whole)))) return false;
    return regs::Read(phy, onHub, LinkStatus::LinkUp) != 0;
}

uint8_t LinkStateAt(regs::Function<regs::PortPhyFunction> phy, bool onHub) {
    return static_cast<uint8_t>(regs::Read(phy, onHub, LinkCapabilities::LinkState));
}

uint8_t ReadyBitAt(regs::Function<regs::PortPhyFunction> phy, bool onHub) {
    return static_cast<uint8_t>(regs::Read(phy, onHub, LinkStatus::Ready));
}

bool OnHubBus(const TopologyContext* ctx, uint8_t bus) { return bus == ctx->nodes[LINKINIT_HUB].bus; }

}  // namespace

static_assert(LinkStatus::kChoice == regs::Choice::kByBus && LinkCapabilities::kChoice == regs::Choice::kByBus,
              "the link checks take the hub's offsets by the bus");

bool PhyLinkUp(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function) {
    return LinkUpAt(regs::FunctionFrom<regs::PortPhyFunction>(FunctionAt(ctx->configBase, bus, device, function)),
                    OnHubBus(ctx, bus));
}

uint8_t PhyLinkState(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function) {
    return LinkStateAt(regs::FunctionFrom<regs::PortPhyFunction>(FunctionAt(ctx->configBase, bus, device, function)),
                       OnHubBus(ctx, bus));
}

uint8_t PhyReadyBit(const TopologyContext* ctx, uint8_t bus, uint8_t device, uint8_t function) {
    return ReadyBitAt(regs::FunctionFrom<regs::PortPhyFunction>(FunctionAt(ctx->configBase, bus, device, function)),
                      OnHubBus(ctx, bus));
}

namespace {

// CheckPort with the port's context already at hand.
// Out of line: CheckNodeLinks then goes into the entry, and the image is smaller.
[[gnu::noinline]] int CheckPortIn(const TopologyContext* ctx, PortRecord* port) {
    const regs::Function<regs::PortPhyFunction> phy = PhyOf(port);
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
