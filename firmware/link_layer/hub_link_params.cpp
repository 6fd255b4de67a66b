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
static_assert(HubPortTune::kOffset == HubPortTuneState::kOffset &&
                  HubPortTune::High.low == HubPortTuneState::High.low &&
                  HubPortTune::Low.low == HubPortTuneState::Low.low,
              "the tuning is written where it is read, in the other function");

constexpr uint8_t kFirstRevisionWithParams = 0x10;

// One read and one write of a link parameter byte or word: a byte gets the
// bits of clear cleared and those of set set; a word is replaced by set. A
// whole byte or word is written after a read of the same register, whose
// value is not used. Five bytes a row where a regs::Change takes eleven: the
// offsets are below 0x100 and the values fit 16 bits.
#pragma pack(push, 1)
struct ParamRow {
    uint8_t offset;
    bool word;
    uint8_t clear;  // a byte's bits to clear; a word is replaced whole
    uint16_t set;
};
#pragma pack(pop)
constexpr ParamRow Byte(uint16_t offset, uint8_t value) { return {static_cast<uint8_t>(offset), false, 0xFF, value}; }
constexpr ParamRow Word(uint16_t offset, uint16_t value) { return {static_cast<uint8_t>(offset), true, 0, value}; }
constexpr ParamRow Param81(uint8_t value) {
    return {regs::LinkParam81::kOffset, false, regs::LinkParam81::Value.Mask(),
            static_cast<uint16_t>(regs::LinkParam81::Value.Place(value))};
}
// The mode field to its pattern (mode 1: 0x04, mode 2: 0x03, no mode: 0).
constexpr ParamRow Mode(uint8_t pattern) {
    return {regs::LinkParamMode::kOffset, false, regs::LinkParamMode::Mode.Mask(), pattern};
}
static_assert(regs::LinkParam80::kOffset < 0x100 && regs::LinkParam82::kOffset < 0x100 &&
                  regs::LinkParam8E::kOffset < 0x100 && regs::LinkParam85::kOffset < 0x100 &&
                  regs::LinkParamMode::kOffset < 0x100,
              "link parameter offsets in one byte");
// The sets by hubParamsProfile (1, 2, any other) and with hubParamsBypass
// set, one after the other, each in order: LinkParam80, 81, 82, 8E and 85,
// then LinkParamMode. A profile other than 1 and 2 selects no pattern, as
// mode 0 does; the bypass only sets bit 3 of LinkParamMode.
constexpr ParamRow kLinkParamRows[] = {
    // profile 1
    Byte(regs::LinkParam80::kOffset, 0x07),
    Param81(0xF),
    Word(regs::LinkParam82::kOffset, 0x0080),
    Word(regs::LinkParam8E::kOffset, 0x1000),
    Byte(regs::LinkParam85::kOffset, 0x20),
    Mode(0x04),
    // profile 2
    Byte(regs::LinkParam80::kOffset, 0x07),
    Param81(0xF),
    Word(regs::LinkParam82::kOffset, 0xA000),
    Byte(regs::LinkParam85::kOffset, 0x20),
    Mode(0x03),
    // any other profile
    Byte(regs::LinkParam80::kOffset, 0x07),
    Param81(0x2),
    Word(regs::LinkParam82::kOffset, 0x0200),
    Byte(regs::LinkParam85::kOffset, 0x20),
    Mode(0),
    // bypass
    {regs::LinkParamMode::kOffset, false, 0, 0x08},
};
// Each set's first row and its end in kLinkParamRows: profile 1, 2, other, bypass.
constexpr uint8_t kLinkParamSets[5] = {0, 6, 11, 16, 17};
static_assert(sizeof(kLinkParamRows) / sizeof(kLinkParamRows[0]) == 17, "the four sets' rows");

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
    constexpr uint32_t kChecked =
        HubPortTuneState::High.Mask() | HubPortTuneState::Low.Mask() | HubPortTuneState::Update.Mask();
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
    // Profiles 1 and 2 have their own sets; every other profile has the third.
    unsigned index = static_cast<uint8_t>(options->hubParamsProfile - 1);
    if (index > 2) index = 2;
    if (options->hubParamsBypass != 0) index = 3;
    const uint32_t link = LinkOf(hubPort).base;
    for (unsigned i = kLinkParamSets[index]; i != kLinkParamSets[index + 1]; ++i) {
        const ParamRow& row = kLinkParamRows[i];
        if (row.word)
            UpdateAt16(link + row.offset, 0xFFFF, row.set);
        else
            UpdateAt8(link + row.offset, row.clear, static_cast<uint8_t>(row.set));
    }
}

}  // namespace linkinit
