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
                  HubPortTune::High.kMask == HubPortTuneState::High.kMask &&
                  HubPortTune::Low.kMask == HubPortTuneState::Low.kMask &&
                  HubPortTune::Update.kMask == HubPortTuneState::Update.kMask,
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
// A byte register's value, or a word register's whole value.
template <class Reg>
constexpr ParamRow Param(regs::Value<Reg> v) {
    static_assert(regs::kLivesIn<Reg, regs::PortLinkFunction> && regs::OffsetIn<Reg>().value < 0x100 &&
                      (Reg::kWidth == 8 || Reg::kWidth == 16),
                  "a byte or word register of the link function, its offset in one byte");
    if constexpr (Reg::kWidth == 16) {
        return {static_cast<uint8_t>(regs::OffsetIn<Reg>().value), true, 0, static_cast<uint16_t>(v.set)};
    } else {
        return {static_cast<uint8_t>(regs::OffsetIn<Reg>().value), false, static_cast<uint8_t>(v.clear),
                static_cast<uint16_t>(v.set)};
    }
}
// The sets by hubParamsProfile (1, 2, any other) and with hubParamsBypass
// set, one after the other, each in order: LinkParam80, 81, 82, 8E and 85,
// then LinkParamMode. A profile other than 1 and 2 selects no pattern, as
// mode 0 does; the bypass only sets bit 3 of LinkParamMode.
using namespace regs;  // the rows name their registers
// The mode field takes its pattern (mode 1: 0x04, mode 2: 0x03, no mode: 0).
constexpr ParamRow kLinkParamRows[] = {
    // profile 1
    Param(LinkParam80::Whole(0x07)),
    Param(LinkParam81::Value(0xF)),
    Param(LinkParam82::Whole(0x0080)),
    Param(LinkParam8E::Whole(0x1000)),
    Param(LinkParam85::Whole(0x20)),
    Param(LinkParamMode::Mode(0x04)),
    // profile 2
    Param(LinkParam80::Whole(0x07)),
    Param(LinkParam81::Value(0xF)),
    Param(LinkParam82::Whole(0xA000)),
    Param(LinkParam85::Whole(0x20)),
    Param(LinkParamMode::Mode(0x03)),
    // any other profile
    Param(LinkParam80::Whole(0x07)),
    Param(LinkParam81::Value(0x2)),
    Param(LinkParam82::Whole(0x0200)),
    Param(LinkParam85::Whole(0x20)),
    Param(LinkParamMode::Mode(0)),
    // bypass
    Param(LinkParamModeBypass(1)),
};
// Each set's first row and its end in kLinkParamRows: profile 1, 2, other, bypass.
constexpr uint8_t kLinkParamSets[5] = {0, 6, 11, 16, 17};
static_assert(sizeof(kLinkParamRows) / sizeof(kLinkParamRows[0]) == 17, "the four sets' rows");

LINKINIT_CALLEE_POPS bool TuneHubPort(PortRecord* port) {
    constexpr regs::Value<HubPortTuneState> kChecked =
        HubPortTuneState::High.Ones() + HubPortTuneState::Low.Ones() + HubPortTuneState::Update.Ones();
    const uint32_t value = regs::ReadFields(PhyOf(port), kChecked);
    const LinkOptions& options = *LinkOptionsOf(port);
    // Options wider than their field count with the bits that fit, in the check as in the write.
    uint32_t high = kTuneDefault;
    uint32_t low = kTuneDefault;
    if (options.hubPortTuneEnable != 0) {
        high = options.hubPortTuneHigh;
        low = options.hubPortTuneLow;
    }
    // The update bit reads clear when the values are in place.
    const regs::Value<HubPortTune> want = HubPortTune::High.Masked(high) + HubPortTune::Low.Masked(low);
    if (value != want.set) Write(port, want + HubPortTune::Update(1));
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
    const regs::Function<regs::PortLinkFunction> link = LinkOf(hubPort);
    for (unsigned i = kLinkParamSets[index]; i != kLinkParamSets[index + 1]; ++i) {
        const ParamRow& row = kLinkParamRows[i];
        if (row.word) {
            regs::ModifyNamed16(link, row.offset, 0xFFFF, row.set);
        } else {
            regs::ModifyNamed8(link, row.offset, row.clear, static_cast<uint8_t>(row.set));
        }
    }
}

}  // namespace linkinit
