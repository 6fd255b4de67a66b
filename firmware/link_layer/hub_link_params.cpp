#include "boot/records.h"
#include "link_layer/link_layer_ops.h"
#include "link_layer/register_access.h"

namespace linkinit {
namespace {

// Hub port tuning: read from the physical layer function, written to the link function.
constexpr uint32_t kHubPortTune = 0xD54;
constexpr uint32_t kTuneHighShift = 6;  // bits 8:6
constexpr uint32_t kTuneLowShift = 3;   // bits 5:3
constexpr uint32_t kTuneFieldMask = 0x7;
constexpr uint32_t kTuneUpdate = 1u << 1;
constexpr uint8_t kTuneDefault = 7;

// Hub link parameter bytes in the hub port's link function.
constexpr uint32_t kParam80 = 0x80;  // byte
constexpr uint32_t kParam81 = 0x81;  // byte, bits 3:0 used
constexpr uint32_t kParam82 = 0x82;  // word
constexpr uint32_t kParam84 = 0x84;  // byte
constexpr uint32_t kParam85 = 0x85;  // byte
constexpr uint32_t kParam8E = 0x8E;  // word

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

// Bits 4:0 of offset 0x84 by mode.
uint8_t ModePattern(uint8_t mode) {
    switch (mode) {
        case 1: return 0x04;
        case 2: return 0x03;
        default: return 0;
    }
}

}  // namespace

void TuneHubPorts(TopologyContext* ctx) {
    ForEachActiveHubPort(ctx, [](PortRecord* port) {
        const uint32_t value = Read32(PhyOf(port), kHubPortTune);
        const LinkOptions& options = *LinkOptionsOf(port);
        // Options wider than their field count with the bits that fit, in the check as in the write.
        uint32_t high = kTuneDefault;
        uint32_t low = kTuneDefault;
        if (options.hubPortTuneEnable != 0) {
            high = options.hubPortTuneHigh & kTuneFieldMask;
            low = options.hubPortTuneLow & kTuneFieldMask;
        }
        if (((value >> kTuneHighShift) & kTuneFieldMask) != high || ((value >> kTuneLowShift) & kTuneFieldMask) != low ||
            (value & kTuneUpdate) != 0) {
            Write32(LinkOf(port), kHubPortTune, high << kTuneHighShift | low << kTuneLowShift | kTuneUpdate);
        }
    });
}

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
    const ConfigFunction link = LinkOf(hubPort);
    // A whole byte or word is written after a read of the same register, whose value is not used.
    if (set.write80 != 0) {
        Read8(link, kParam80);
        Write8(link, kParam80, set.value80);
    }
    if (set.write81 != 0) {
        const uint8_t value = Read8(link, kParam81);
        Write8(link, kParam81, static_cast<uint8_t>((value & 0xF0) | (set.value81 & 0x0F)));
    }
    if (set.write82 != 0) {
        Read16(link, kParam82);
        Write16(link, kParam82, set.value82);
    }
    if (set.write8E != 0) {
        Read16(link, kParam8E);
        Write16(link, kParam8E, set.value8E);
    }
    if (set.write85 != 0) {
        Read8(link, kParam85);
        Write8(link, kParam85, set.value85);
    }
    uint8_t mode = Read8(link, kParam84);
    if (set.modeValid != 0) {
        mode = static_cast<uint8_t>((mode & 0xE0) | ModePattern(set.mode));
    } else {
        mode = static_cast<uint8_t>(mode | 0x08);
    }
    Write8(link, kParam84, mode);
}

}  // namespace linkinit
