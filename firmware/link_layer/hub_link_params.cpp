#include "common/records.h"
#include "link_layer/link_layer_ops.h"
#include "platform/config_access.h"
#include "regs/access.h"
#include "regs/port_link.h"
#include "regs/port_phy.h"

namespace linkinit {
namespace {

// Hub port tuning: read from the physical layer function's HubPortTuneState,
// written to the link function's HubPortTune.
using regs::HubPortTune;
using regs::HubPortTuneState;
constexpr uint8_t kTuneDefault = 7;
static_assert(HubPortTune::kOffset == HubPortTuneState::kOffset && HubPortTune::High.low == HubPortTuneState::High.low &&
                  HubPortTune::Low.low == HubPortTuneState::Low.low,
              "the tuning is written where it is read, in the other function");

constexpr uint8_t kFirstRevisionWithParams = 0x10;

// The sets by hubParamsProfile (1, 2, any other) and with hubParamsBypass
// set (all zero). A profile other than 1 and 2 selects no pattern, as mode 0 does.
constexpr LinkParamSet kProfileSets[3] = {
    {1, 1, 1, 0x07, 1, 0xF, 1, 0x20, 1, 0x0080, 1, 0x1000},
    {1, 2, 1, 0x07, 1, 0xF, 1, 0x20, 1, 0xA000, 0, 0},
    {1, 0, 1, 0x07, 1, 0x2, 1, 0x20, 1, 0x0200, 0, 0},
};
constexpr LinkParamSet kBypassSet = {};

// LinkParamMode's field by mode.
uint8_t ModePattern(uint8_t mode) {
    switch (mode) {
        case 1: return 0x04;
        case 2: return 0x03;
        default: return 0;
    }
}

LINKINIT_CALLEE_POPS bool TuneHubPort(PortRecord* port) {
    const uint32_t value = Read32(PhyOf(port), HubPortTuneState::kOffset);
    const LinkOptions& options = *LinkOptionsOf(port);
    // Options wider than their field count with the bits that fit, in the check as in the write.
    uint32_t high = kTuneDefault;
    uint32_t low = kTuneDefault;
    if (options.hubPortTuneEnable != 0) {
        high = options.hubPortTuneHigh;
        low = options.hubPortTuneLow;
    }
    // The update bit reads clear when the values are in place.
    const uint32_t want = HubPortTune::High.Place(high) | HubPortTune::Low.Place(low);
    constexpr uint32_t kChecked = HubPortTuneState::High.Mask() | HubPortTuneState::Low.Mask() | HubPortTuneState::Update.Mask();
    if ((value & kChecked) != want) Write32(LinkOf(port), HubPortTune::kOffset, want | HubPortTune::Update.Mask());
    return false;
}

LINKINIT_CALLEE_POPS bool HubLinkParams(PortRecord* port) {
    ApplyHubLinkParams(port, LinkOptionsOf(port));
    return false;
}

}  // namespace

void TuneHubPorts(TopologyContext* ctx) { RunOnActivePorts(Hub(ctx), TuneHubPort); }

void ApplyHubLinkParamsToHubPorts(TopologyContext* ctx) { RunOnActivePorts(Hub(ctx), HubLinkParams); }

void ApplyHubLinkParams(PortRecord* hubPort, const LinkOptions* options) {
    if (OwnerOf(hubPort)->revision < kFirstRevisionWithParams) return;
    // Profiles 1 and 2 have their own sets; every other profile has the last.
    unsigned index = static_cast<uint8_t>(options->hubParamsProfile - 1);
    if (index > 2) index = 2;
    WriteLinkParams(hubPort, options->hubParamsBypass == 0 ? kProfileSets[index] : kBypassSet);
}

void WriteLinkParams(PortRecord* hubPort, const LinkParamSet& set) {
    using namespace regs;
    const ConfigFunction link = LinkOf(hubPort);
    // A whole byte or word is written after a read of the same register, whose value is not used.
    if (set.write80 != 0) {
        Read8(link, LinkParam80::kOffset);
        Write8(link, LinkParam80::kOffset, set.value80);
    }
    if (set.write81 != 0) regs::Update8(link, LinkParam81::Value, set.value81);
    if (set.write82 != 0) {
        Read16(link, LinkParam82::kOffset);
        Write16(link, LinkParam82::kOffset, set.value82);
    }
    if (set.write8E != 0) {
        Read16(link, LinkParam8E::kOffset);
        Write16(link, LinkParam8E::kOffset, set.value8E);
    }
    if (set.write85 != 0) {
        Read8(link, LinkParam85::kOffset);
        Write8(link, LinkParam85::kOffset, set.value85);
    }
    uint8_t mode = Read8(link, LinkParamMode::kOffset);
    if (set.modeValid != 0) {
        mode = static_cast<uint8_t>((mode & 0xE0) | ModePattern(set.mode));
    } else {
        mode = static_cast<uint8_t>(mode | 0x08);
    }
    Write8(link, LinkParamMode::kOffset, mode);
}

}  // namespace linkinit
