/*
 * Turns the numeric codes of a run into English: progress phases, steps, sub-steps, details, fatal
 * stops, reset requests and link speeds. Each lookup is a pure function over a switch or a
 * constant table, with no shared mutable state and no order of calls to keep. Most of them answer
 * an unknown code with an empty string, which callers test to leave out a bracket. StatusText ties
 * the progress lookups together: it splits one 32-bit status into four bytes and names them from
 * the top byte down, each lower byte read in the light of those above it.
 */
#include "sim/post_codes.h"

#include <cstdio>
#include <iterator>

#include "common/codes.h"
#include "common/host_block.h"

namespace sim {

using namespace linkinit;

// Takes two exit steps as well as the phase codes, because StepMeaning and the boot report name a
// stopped run through this same switch. All labels share one switch, so two constants given the
// same value would fail to compile.
std::string PhaseName(std::uint8_t code) {
    switch (code) {
        case kPhaseNumberSockets: return "socket numbering and boot socket";
        case kPhasePublishContext: return "context address published to the sockets";
        case kPhaseDetectNodes: return "node presence and reduced topology";
        case kPhasePortTables: return "port tables";
        case kPhaseCheckLinks: return "link status, node ids and peers";
        case kPhaseSpeed: return "link speed phase";
        case kPhaseSpeedStart: return "link speed phase: hub ports prepared";
        case kPhaseElectricals: return "electrical programming and hub link settings";
        case kPhaseLinkSlots: return "socket link slots";
        case kPhaseElectricalsDone: return "electrical programming done";
        case kPhaseLinkLayer: return "link layer setup";
        case kPhaseHubNodeMask: return "hub node mask";
        case kPhaseRouteTable: return "hub route table";
        case kPhaseHubProtocol: return "hub protocol settings";
        case kPhaseAuxControl: return "hub auxiliary control";
        case kPhaseCompletion: return "completion recorded";
        case kStepSpeedChangeExit: return "stop: link speed change needs a reset";
        case kPhaseResetPendingExit: return "stop: a reset is pending after the link layer phase";
        case kPhaseComplete: return "complete run";
        case kStepStopAfterSpeed: return "stop: caller asked to stop after the link speed phase";
        case kPhaseStopAfterLinkLayer: return "stop: caller asked to stop after the link layer phase";
        default: return "";
    }
}

std::string StepMeaning(std::uint8_t phase, std::uint8_t step) {
    // The two exit steps mean the same in any phase, so they are settled before the table is
    // searched. A row for either of them in kSteps would never be reached.
    if (step == kStepSpeedChangeExit || step == kStepStopAfterSpeed) return PhaseName(step);
    struct Entry {
        std::uint8_t phase, step;
        const char* meaning;
    };
    // Keyed by phase and step together, so one step number can carry a different meaning in each
    // phase. If a pair were listed twice, the first row would win.
    static const Entry kSteps[] = {
        {kPhaseDetectNodes, kStepHubRecorded, "hub identity read"},
        {kPhaseDetectNodes, kStepOneSocket, "exactly one socket answers: reduced topology"},
        {kPhaseDetectNodes, kStepHubReportsReduced, "the hub reports a reduced topology"},
        {kPhaseDetectNodes, kStepReducedPortsMarked, "hub ports in use marked active"},
        {kPhaseDetectNodes, kStepFullTopology, "full topology"},
        {kPhaseDetectNodes, kStepPresenceDone, "node presence done"},
        {kPhaseCheckLinks, kStepLinksStart, "checking the socket links"},
        {kPhaseCheckLinks, kStepSocketsChecked, "socket links checked"},
        {kPhaseCheckLinks, kStepHubCheck, "checking the hub links"},
        {kPhaseCheckLinks, kStepHubChecked, "hub links checked"},
        {kPhaseCheckLinks, kStepNodeIds, "forming node ids"},
        {kPhaseCheckLinks, kStepLinksDone, "node ids and peers done"},
        {kPhaseSpeed, kStepSpeedStart, "frequency selection"},
        {kPhaseSpeed, kStepNoCommonSpeed, "no active socket port with a known ratio"},
        {kPhaseSpeed, kStepCommitStrap, "strap speed committed"},
        {kPhaseSpeed, kStepRequestedChange, "requested speed differs from the target: reset requested"},
        {kPhaseSpeed, kStepSpeedChosen, "speed chosen"},
        {kPhaseSpeed, kStepSpeedCommit, "speed equals the strap speed: committed"},
        {kPhaseSpeed, kStepSpeedChange, "speed differs from the strap speed: reset requested"},
        {kPhaseElectricals, kStepSocketElectricals, "electrical settings of the socket ports"},
        {kPhaseElectricals, kStepHubElectricals, "electrical settings of the hub ports"},
        {kPhaseLinkSlots, kStepSlotsStart, "socket link slots"},
        {kPhaseLinkSlots, kStepSlotsDone, "socket link slots done"},
        {kPhaseLinkLayer, kStepPortParameters, "hub port parameters and physical layer mode"},
        {kPhaseLinkLayer, kStepLinkFeatures, "link capability features and hub link parameters"},
        {kPhaseLinkLayer, kStepLinkLayerDone, "link layer done"},
        {kPhaseHubNodeMask, kStepNodeMaskStart, "computing the hub node mask"},
        {kPhaseHubNodeMask, kStepNodeMaskComputed, "hub node mask computed"},
        {kPhaseHubNodeMask, kStepNodeMaskWritten, "hub node mask written"},
        {kPhaseHubNodeMask, kStepNodeMaskControl, "hub node mask control set"},
    };
    for (const Entry& e : kSteps)
        if (e.phase == phase && e.step == step) return e.meaning;
    // A known phase with an unlisted step ends here too, and StatusText then prints the bare step
    // number.
    return "";
}

namespace {

// A sub-step or detail name: for a phase, and where given a step and a sub-step.
struct PartName {
    // Phase has no wildcard: every row belongs to exactly one phase.
    std::uint8_t phase;
    // Wider than the byte codes on purpose: -1 lies outside 0..0xFF, so the wildcard cannot
    // collide with a real step or sub-step.
    int step, sub;  // -1: any
    // The value being looked up: a sub-step in kSubSteps, a detail code in kDetails.
    std::uint8_t code;
    const char* meaning;
};

constexpr int kAny = -1;

// The electrical programming numbers the port in its sub-step, the slot programming the socket.
const PartName kSubSteps[] = {
    {kPhaseCheckLinks, kAny, kAny, kSubNodeStart, "node start"},
    {kPhaseCheckLinks, kAny, kAny, kSubPortStart, "port start"},
    {kPhaseCheckLinks, kAny, kAny, kSubPortProbe, "probing the port"},
    {kPhaseCheckLinks, kAny, kAny, kSubLinkState, "link state read"},
    {kPhaseCheckLinks, kAny, kAny, kSubReadyBit, "ready bit read"},
    {kPhaseCheckLinks, kAny, kAny, kSubCapture, "capturing what the link end reports"},
    {kPhaseCheckLinks, kAny, kAny, kSubPortRecorded, "port recorded"},
    {kPhaseCheckLinks, kAny, kAny, kSubPortDone, "port done"},
    {kPhaseCheckLinks, kAny, kAny, kSubNodeDone, "node done"},
    {kPhaseCheckLinks, kAny, kAny, kSubNodeGood, "node checked"},
    {kPhaseLinkLayer, kStepPortParameters, kAny, kSubAlternateParametersWritten, "alternate parameters written"},
    {kPhaseLinkLayer, kStepPortParameters, kAny, kSubStandardParametersWritten, "standard parameters written"},
    {kPhaseLinkLayer, kStepLinkFeatures, kAny, kSubCapability2, "capability 2"},
    {kPhaseLinkLayer, kStepLinkFeatures, kAny, kSubCapability0, "capability 0"},
    {kPhaseLinkLayer, kStepLinkFeatures, kAny, kSubHubLinkParameters, "hub link parameters"},
    {kPhaseLinkLayer, kStepLinkLayerDone, kAny, kSubCoherenceExtended, "extended coherence mode"},
    {kPhaseLinkLayer, kStepLinkLayerDone, kAny, kSubCoherenceDone, "coherence mode done"},
};

// Only the link down row is tied to a sub-step; the same detail value under another sub-step of
// the link check gets no meaning. The link layer rows are tied to a step, the rest to their phase
// alone.
const PartName kDetails[] = {
    {kPhaseCheckLinks, kAny, kSubPortProbe, kDetailLinkDown, "link down"},
    {kPhaseSpeed, kAny, kAny, kDetailRatio, "ratio written"},
    {kPhaseElectricals, kAny, kAny, kDetailPortStart, "port start"},
    {kPhaseElectricals, kAny, kAny, kDetailSettings, "settings"},
    {kPhaseElectricals, kAny, kAny, kDetailWindow, "window"},
    {kPhaseElectricals, kAny, kAny, kDetailOverrides, "overrides"},
    {kPhaseLinkSlots, kAny, kAny, kDetailSlot0Enabled, "slot 0 enabled"},
    {kPhaseLinkSlots, kAny, kAny, kDetailSlot0Disabled, "slot 0 disabled"},
    {kPhaseLinkSlots, kAny, kAny, kDetailSlot1Enabled, "slot 1 enabled"},
    {kPhaseLinkSlots, kAny, kAny, kDetailSlot1Disabled, "slot 1 disabled"},
    {kPhaseLinkLayer, kStepPortParameters, kAny, kDetailStandardParameters, "standard parameters"},
    {kPhaseLinkLayer, kStepPortParameters, kAny, kDetailParametersWritten, "parameters written"},
    {kPhaseLinkLayer, kStepLinkLayerDone, kAny, kDetailCoherenceReservations, "hub reservations"},
};

// Returns the first row that fits, so a row for one step or sub-step must stand before a wildcard
// row with the same phase and code, or it is never found. The tables arrive as plain pointers,
// which is why the row count is passed along.
std::string Find(const PartName* table, std::size_t n, std::uint8_t phase, int step, int sub, std::uint8_t code) {
    for (std::size_t i = 0; i < n; ++i) {
        const PartName& p = table[i];
        // The wildcard test reads the row, not the query: a row with kAny accepts whatever the
        // caller passes, while a row with a number needs exactly that number.
        if (p.phase == phase && (p.step == kAny || p.step == step) && (p.sub == kAny || p.sub == sub) && p.code == code)
            return p.meaning;
    }
    return "";
}

}  // namespace

std::string SubStepMeaning(std::uint8_t phase, std::uint8_t step, std::uint8_t sub) {
    // In this phase and the next one tested, the sub-step is an index and not a code, so it is
    // printed as a number: sub-step 1 gives "port 1" here and "socket 1" below. At step 0 neither
    // applies, and as kSubSteps has no rows for these phases, the result is empty.
    if (phase == kPhaseElectricals && step != 0) return "port " + std::to_string(sub);
    if (phase == kPhaseLinkSlots && step != 0) return "socket " + std::to_string(sub);
    // The sub-step is itself the code sought, so kAny fills the sub argument. Rows in kSubSteps
    // must therefore leave their own sub at kAny; one with a number there would never match.
    return Find(kSubSteps, std::size(kSubSteps), phase, step, kAny, sub);
}

std::string DetailMeaning(std::uint8_t phase, std::uint8_t step, std::uint8_t sub, std::uint8_t detail) {
    // Here the sub-step narrows the search and the detail is the code, the other way round from
    // SubStepMeaning.
    return Find(kDetails, std::size(kDetails), phase, step, sub, detail);
}

// Looks at the major byte alone, so it can be true for a pair whose minor FatalMeaning does not
// know.
bool IsFatalMajor(std::uint8_t code) { return code == kFatalPresence || code == kFatalLink; }

// The minor counts only together with its major, so both are tested in each line. The text says
// what was found wrong; FatalText in the boot report adds the node or port concerned.
std::string FatalMeaning(std::uint8_t major, std::uint8_t minor) {
    if (major == kFatalPresence && minor == kFatalMinorPresence) return "the hub reports a port in use whose socket does not answer";
    if (major == kFatalLink && minor == kFatalMinorSocketLink) return "a present socket fails its link check";
    if (major == kFatalLink && minor == kFatalMinorHubLink) return "the hub fails its link check";
    if (major == kFatalLink && minor == kFatalMinorNodeId)
        return "the hub port leading to a socket received no parameters: no node id can be formed";
    return "";
}

// Takes a bit position, not a mask. A request of 0x21 has bits 0 and 5 set, so a caller asks twice
// and gets "the run went through all phases" and "hub port parameters rewritten". Bit 3 has no
// meaning and gives an empty string.
std::string ResetRequestBitMeaning(unsigned bit) {
    switch (bit) {
        case 0: return "the run went through all phases";
        case 1: return "a reset is required";
        case 2: return "a reset is required";
        case 4: return "all expected link ends are active and ready";
        case 5: return "hub port parameters rewritten";
        case 6: return "link features changed";
        case 7: return "electrical settings programmed";
        case 8: return "link speed change";
        case 9: return "link feature enables or hub physical layer mode changed";
        default: return "";
    }
}

// Kinds are numbered separately from the ResetRequest bits: a link speed change is kind 1 here but
// bit 8 there, so the two numbers must not be swapped.
std::string RequestKindMeaning(unsigned kind) {
    switch (kind) {
        case 1: return "link speed change";
        case 2: return "electrical settings";
        case 3: return "completion";
        case 4: return "hub port parameters";
        case 5: return "link features";
        case 6: return "feature enables or hub physical layer mode";
        default: return "";
    }
}

std::string ResetKindMeaning(std::uint8_t kind) {
    switch (kind) {
        case LINKINIT_RESET_KIND_NONE: return "no reset needed";
        case LINKINIT_RESET_KIND_PLATFORM: return "platform reset";
        case LINKINIT_RESET_KIND_SPEED_CHANGE: return "platform reset for a link speed change";
        // Unlike most lookups here, an unlisted value gives a word and not an empty string, so
        // callers can print the result unchecked.
        default: return "unknown";
    }
}

std::string StatusText(std::uint32_t status, bool every_part) {
    // From the top, the bytes are phase, step, sub-step and detail. The casts keep only the low
    // byte after each shift: 0xA5090102 shifted by 16 is 0xA509, which leaves step 09.
    const auto phase = static_cast<std::uint8_t>(status >> 24), step = static_cast<std::uint8_t>(status >> 16);
    // Receives only the short pieces of fixed width. The names, whose length varies, are appended
    // to the string directly and never pass through this buffer.
    char buf[64];
    std::snprintf(buf, sizeof buf, "phase %02X", phase);
    std::string s = buf;
    const std::string name = PhaseName(phase);
    if (!name.empty()) s += " (" + name + ")";
    std::snprintf(buf, sizeof buf, " step %02X", step);
    s += buf;
    const std::string meaning = StepMeaning(phase, step);
    if (!meaning.empty()) s += " (" + meaning + ")";
    // The two low parts appear together or not at all, so a detail is never shown without its
    // sub-step. A low half of 0x0003 prints "sub-step 00 detail 03", while 0x0000 prints neither
    // unless every_part is set.
    if ((status & 0xFFFF) != 0 || every_part) {
        const auto sub = static_cast<std::uint8_t>(status >> 8), detail = static_cast<std::uint8_t>(status);
        std::snprintf(buf, sizeof buf, " sub-step %02X", sub);
        s += buf;
        const std::string sub_meaning = SubStepMeaning(phase, step, sub);
        if (!sub_meaning.empty()) s += " (" + sub_meaning + ")";
        std::snprintf(buf, sizeof buf, " detail %02X", detail);
        s += buf;
        const std::string detail_meaning = DetailMeaning(phase, step, sub, detail);
        if (!detail_meaning.empty()) s += " (" + detail_meaning + ")";
    }
    return s;
}

std::string LinkSpeedText(std::uint8_t speed) {
    char buf[32];
    switch (speed) {
        case 1: return "1 (ratio 18)";
        case 2: return "2 (ratio 22)";
        case 3: return "3 (ratio 24)";
        // 0 and 0xFF are kept apart in the text: the first reads as not set, the second as none.
        case 0: return "0 (not set)";
        case 0xFF: return "none (0xff)";
        // An unlisted speed keeps its number, so the result is never empty: 5 gives "0x05
        // (unknown)".
        default: std::snprintf(buf, sizeof buf, "0x%02x (unknown)", speed); return buf;
    }
}

}  // namespace sim
