#include "common/reset_requests.h"

#include "common/records.h"
#include "platform/trace_hook.h"

namespace linkinit {
namespace {

#pragma pack(push, 1)
struct RequestRule {
    uint16_t bits;      // the ResetRequest bits all fit in 9:0
    uint8_t resetKind;  // 0: leave resetKind as it is
};
#pragma pack(pop)
static_assert((kResetRequired | kResetSpeedChange | kResetElectrical | kResetComplete | kResetPortParameters |
               kResetLinkFeatures | kResetFeatureEnables) <= 0xFFFF,
              "request bits fit the rule");

// Indexed by kind - 1; kind 0 is never raised.
constexpr RequestRule kRequestRules[6] = {
    {kResetRequired | kResetSpeedChange, LINKINIT_RESET_KIND_SPEED_CHANGE},
    {kResetRequired | kResetElectrical, LINKINIT_RESET_KIND_PLATFORM},
    {kResetComplete, 0},
    {kResetRequired | kResetPortParameters, LINKINIT_RESET_KIND_PLATFORM},
    {kResetRequired | kResetLinkFeatures, LINKINIT_RESET_KIND_PLATFORM},
    {kResetRequired | kResetFeatureEnables, LINKINIT_RESET_KIND_PLATFORM},
};

}  // namespace

uint8_t SpeedFromRatio(uint8_t ratio) {
    switch (ratio) {
        case 18:
            return 1;
        case 22:
            return 2;
        case 24:
            return 3;
        default:
            return LINKINIT_SPEED_NONE;
    }
}

uint8_t RatioFromSpeed(uint8_t speed) {
    switch (speed) {
        case 1:
            return 18;
        case 2:
            return 22;
        case 3:
            return 24;
        default:
            return 0;
    }
}

void RecordRequest(uint8_t kind, TopologyContext* ctx, HostBlock* host) {
    // Kinds outside 1..6 are never raised by the module; they change nothing.
    if (kind == 0 || kind > 6) return;
    NoteResetRequest(kind);
    const RequestRule& rule = kRequestRules[kind - 1];
    host->ResetRequest |= rule.bits;
    if (rule.resetKind != 0) host->resetKind = rule.resetKind;
    if (kind == kRequestComplete) host->currentSpeed = CurrentLinkSpeed(ctx);
    if (TopologyComplete(ctx)) host->ResetRequest |= kResetTopologyComplete;
}

bool ResetPending(const HostBlock* host) {
    // A completion request alone leaves resetKind as it was, so if that is 0 nothing is pending
    // whatever bits are set.
    if (host->resetKind == 0) return false;
    const uint32_t r = host->ResetRequest;
    // An electrical request counts only with linkSetupEnable set; kResetRequired and
    // kResetFeatureEnables do not count by themselves.
    return (r & (kResetPortParameters | kResetLinkFeatures | kResetSpeedChange)) != 0 ||
           ((r & kResetElectrical) != 0 && host->linkSetupEnable != 0);
}

bool TopologyComplete(const TopologyContext* ctx) {
    // Room for two ports on each of three nodes.
    PortRecord* ports[6];
    uint8_t total = 0;
    for (unsigned i = 0, n = CollectPorts(ctx, kSocketNodes | kHubNode | kActivePorts, ports); i < n; ++i)
        total = static_cast<uint8_t>(total + ports[i]->linkReady);
    // Both ends of a link count: 6 is two ports on three nodes, 2 is a single link. With five of
    // six ports ready the total is 5 and the result is false.
    const uint8_t expected = ctx->reducedTopology == 1 ? 2 : 6;
    return total == expected;
}

uint8_t CurrentLinkSpeed(const TopologyContext* ctx) {
    PortRecord* ports[6];
    // With no active socket port ports[0] is never filled, so return before reading it. Otherwise
    // the first collected port speaks for all; a ratio of 22 gives speed 2.
    if (CollectPorts(ctx, kSocketNodes | kActivePorts, ports) == 0) return LINKINIT_SPEED_NONE;
    return SpeedFromRatio(ports[0]->curRatio);
}

}  // namespace linkinit
