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
constexpr uint32_t kTuneFieldMask = 0x7;
constexpr uint8_t kTuneDefault = 7;
static_assert(HubPortTune::kOffset == HubPortTuneState::kOffset && HubPortTune::High.low == HubPortTuneState::High.low &&
                  HubPortTune::Low.low == HubPortTuneState::Low.low,
              "the tuning is written where it is read, in the other function");

constexpr uint8_t kFirstRevisionWithParams = 0x10;

// Values by hubParamsProfile; the last row serves every other profile.
#pragma pack(push, 1)
struct ParamsProfile {
    uint8_t profile;
    uint16_t value82;
    uint8_t write8E;
    uint16_t value8E;
    uint8_t value81;
};
#pragma pack(pop)
constexpr ParamsProfile kParamsProfiles[3] = {
    {1, 0x0080, 1, 0x1000, 0xF},
    {2, 0xA000, 0, 0, 0xF},
    {0, 0x0200, 0, 0, 0x2},
};

const ParamsProfile& ProfileFor(uint8_t profile) {
    for (unsigned i = 0; i < 2; ++i) {
        if (kParamsProfiles[i].profile == profile) return kParamsProfiles[i];
    }
    return kParamsProfiles[2];
}

// LinkParamMode's field by mode.
uint8_t ModePattern(uint8_t mode) {
    switch (mode) {
        case 1: return 0x04;
        case 2: return 0x03;
        default: return 0;
    }
}

}  // namespace

namespace {

LINKINIT_CALLEE_POPS bool TuneHubPort(PortRecord* port) {
        const uint32_t value = Read32(PhyOf(port), HubPortTuneState::kOffset);
        const LinkOptions& options = *LinkOptionsOf(port);
        // Options wider than their field count with the bits that fit, in the check as in the write.
        uint32_t high = kTuneDefault;
        uint32_t low = kTuneDefault;
        if (options.hubPortTuneEnable != 0) {
            high = options.hubPortTuneHigh & kTuneFieldMask;
            low = options.hubPortTuneLow & kTuneFieldMask;
        }
        if (HubPortTuneState::High.Of(value) != high || HubPortTuneState::Low.Of(value) != low ||
            HubPortTuneState::Update.Of(value) != 0) {
            Write32(LinkOf(port), HubPortTune::kOffset,
                    HubPortTune::High.Place(high) | HubPortTune::Low.Place(low) | HubPortTune::Update.Mask());
        }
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
    LinkParamSet set = {};
    if (options->hubParamsBypass == 0) {
        const ParamsProfile& profile = ProfileFor(options->hubParamsProfile);
        set.modeValid = 1;
        set.mode = options->hubParamsProfile;
        set.write80 = 1;
        set.value80 = 0x07;
        set.write81 = 1;
        set.value81 = profile.value81;
        set.write85 = 1;
        set.value85 = 0x20;
        set.write82 = 1;
        set.value82 = profile.value82;
        set.write8E = profile.write8E;
        set.value8E = profile.value8E;
    }
    WriteLinkParams(hubPort, set);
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
