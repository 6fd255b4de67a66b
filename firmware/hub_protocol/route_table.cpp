#include "common/records.h"
#include "common/report.h"
#include "hub_protocol/hub_protocol.h"
#include "hub_protocol/hub_records.h"
#include "hub_protocol/register_field.h"
#include "platform/config_access.h"
#include "regs/hub_functions.h"
#include "regs/hub_protocol.h"

namespace linkinit {
namespace {

constexpr uint8_t kEarlyHubRevision = 0x10;  // hubs below it take layout A and keep bit 0 in reduced topology

using regs::HubAuxControl;
using regs::HubRouteTable;

// HubProtocolAt8C, written whole when hubRouteOptionA is set.
constexpr uint32_t kHubRouteFixedValue = 0x8B;

// HubRouteTable: eight 6-bit targets, target 0 lowest; control bits below.
constexpr unsigned kTargets = 8;
constexpr unsigned kTargetLow = HubRouteTable::Target0.kLow;
constexpr unsigned kTargetWidth = HubRouteTable::Target0.kBits;
static_assert(HubRouteTable::Target7.kLow == kTargetLow + 7 * kTargetWidth, "eight targets side by side");

// HubAuxControl, low dword: 13:7 cleared, 0 set, 5 and 1 set with hubRouteOptionB.
constexpr regs::Value<HubAuxControl> kAuxEnable = HubAuxControl::Bits13_7(0) + HubAuxControl::Enable(1);

// Where a target's node id comes from: an index into the ids WriteRouteTable gathers.
enum Source : uint8_t {
    kFirst,  // first present socket
    kBoot,   // boot socket
    kOther,  // the socket that is not the boot socket
    kSocket0,
    kSocket1,
    kSources,
};

// The layouts' control bits all sit in the low byte of HubRouteTable.
struct RouteLayout {
    Source target[kTargets];  // target 0 (bits 21:16) first
    uint8_t controlClear;
    uint8_t controlSet;
};

// F first present socket, E boot socket, O the other socket, S0/S1 socket 0/1.
constexpr Source F = kFirst, E = kBoot, O = kOther, S0 = kSocket0, S1 = kSocket1;
// The layouts in the order SelectLayout tries their conditions.
enum Layout : uint8_t { kLayoutReduced, kLayoutOptionAEarlyHub, kLayoutOptionB, kLayoutExtendedFamily, kLayoutOther };
constexpr RouteLayout kRouteLayouts[] = {
    // targets 0 .. 7                 clear  set
    {{F, F, F, F, F, F, F, F}, 0, 0},       // reduced topology
    {{E, E, S1, E, S0, E, E, E}, 0, 0},     // hubRouteOptionA on a hub below revision 0x10
    {{E, E, E, E, O, E, E, E}, 0, 0x24},    // hubRouteOptionB
    {{S0, S1, E, E, E, E, E, E}, 0, 0x10},  // a socket of the 0x2C70 family
    {{S0, E, S1, E, E, E, E, E}, 0x70, 0},  // every other platform
};

uint8_t FirstPresentSocketId(TopologyContext* ctx) {
    if (Socket(ctx, 0)->present != 0) return Socket(ctx, 0)->nodeId;
    if (Socket(ctx, 1)->present != 0) return Socket(ctx, 1)->nodeId;
    return 0;
}

// The first layout whose condition holds.
Layout SelectLayout(TopologyContext* ctx) {
    const HostBlock* host = HostOf(ctx);
    if (IsReducedTopology(ctx)) return kLayoutReduced;
    if (host->hubRouteOptionA != 0 && Hub(ctx)->revision < kEarlyHubRevision) return kLayoutOptionAEarlyHub;
    if (host->hubRouteOptionB != 0) return kLayoutOptionB;
    if (ExtendedFamilySocket(ctx)) return kLayoutExtendedFamily;
    return kLayoutOther;
}

// The function one slot pair of the hub's port 0 names (its device and function bytes), on the hub's bus.
// Out of line: one copy for both slots.
[[gnu::noinline]] ConfigFunction Port0Slot(TopologyContext* ctx, uint8_t PortRecord::*device,
                                           uint8_t PortRecord::*function) {
    const NodeRecord* hub = Hub(ctx);
    const PortRecord& port0 = hub->ports[0];
    return FunctionAt(ctx->configBase, hub->bus, port0.*device, port0.*function);
}
template <class Tag>
[[gnu::always_inline]] inline regs::Function<Tag> Port0Function(TopologyContext* ctx, uint8_t PortRecord::*device,
                                                                uint8_t PortRecord::*function) {
    return regs::FunctionFrom<Tag>(Port0Slot(ctx, device, function));
}

// The whole 8-bit node id of each target is ORed in; the fields are not cleared first.
void WriteRouteTable(TopologyContext* ctx, uint8_t firstPresentId) {
    const RouteLayout& layout = kRouteLayouts[SelectLayout(ctx)];
    const NodeRecord* s0 = Socket(ctx, 0);
    const NodeRecord* s1 = Socket(ctx, 1);
    uint8_t ids[kSources];
    ids[kFirst] = firstPresentId;
    ids[kBoot] = s1->bootSocket != 0 ? s1->nodeId : s0->bootSocket != 0 ? s0->nodeId : 0;
    ids[kOther] = s1->bootSocket != 0 ? s0->nodeId : s1->nodeId;
    ids[kSocket0] = s0->nodeId;
    ids[kSocket1] = s1->nodeId;
    // Target 7 first, each shifting those before it one field up: target t ends at bit t * width.
    uint64_t targets = 0;
    for (unsigned t = kTargets; t-- > 0;) targets = targets << kTargetWidth | ids[layout.target[t]];
    // The layout's control bits are the platform's table's, in the low byte.
    regs::Modify(HubFunction(ctx, regs::kHubProtocol),
                 regs::TableBits<HubRouteTable>(layout.controlClear, targets << kTargetLow | layout.controlSet) +
                     HubRouteTable::Enable(1));
}

}  // namespace

// Out of line: inlined into the entry's phase sequence it costs more bytes than the call.
[[gnu::noinline]] void ProgramHubRouteTable(TopologyContext* ctx) {
    const NodeRecord* hub = Hub(ctx);
    const bool hubPresent = hub->present != 0;
    const bool reduced = IsReducedTopology(ctx);
    const uint8_t firstPresentId = FirstPresentSocketId(ctx);
    // The hub's port 0 protocol slots, which name HubNodeConfig and HubProtocolAt8C.
    const regs::Function<regs::HubProtocolFunction> port0 =
        Port0Function<regs::HubProtocolFunction>(ctx, &PortRecord::protoDev, &PortRecord::protoFunc);
    ReportStep(ctx, reduced ? kStepRouteReduced : kStepRouteFull);
    if (hubPresent) {
        // Bit 0 set; a reduced topology behind a hub from revision 0x10 on takes the
        // first present socket as the route target and clears bit 0 instead.
        uint8_t bit0 = 1;
        if (reduced && hub->revision >= kEarlyHubRevision) {
            UpdateRegisterField(port0, Setter::kNodeConfig24_22, firstPresentId);
            bit0 = 0;
        }
        UpdateRegisterField(port0, Setter::kNodeConfig0, bit0);
    }
    for (uint8_t step = kStepRouteFirstEmpty; step <= kStepRouteLastEmpty; ++step) ReportStep(ctx, step);
    if (hubPresent) WriteRouteTable(ctx, firstPresentId);
    ReportStep(ctx, kStepRouteTable);
    if (HostOf(ctx)->hubRouteOptionA != 0 && hubPresent)
        regs::Write(port0, regs::HubProtocolAt8C::Whole(kHubRouteFixedValue));
}

void ProgramHubAuxControl(TopologyContext* ctx) {
    const NodeRecord* hub = Hub(ctx);
    if (hub->present == 0) return;
    for (uint8_t step = 1; step <= kStepAuxLastEmpty; ++step) ReportStep(ctx, step);
    // Through the hub's port 0 auxiliary slots; the high half is written back as read.
    const regs::Function<regs::HubAuxFunction> aux =
        Port0Function<regs::HubAuxFunction>(ctx, &PortRecord::auxDev, &PortRecord::auxFunc);
    const bool optionB = HostOf(ctx)->hubRouteOptionB != 0;
    regs::Modify(aux,
                 kAuxEnable + HubAuxControl::OptionB5.OrMasked(optionB) + HubAuxControl::OptionB1.OrMasked(optionB));
    ReportStep(ctx, kStepAuxWritten);
}

}  // namespace linkinit
