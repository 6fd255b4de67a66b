#include "sim/core/post_codes.h"

#include <cstdio>
#include <iterator>

#include "common/codes.h"
#include "common/host_block.h"

namespace sim::core {

using namespace linkinit;

// The meanings come from the rows of common/codes.h that name the codes.
std::string PhaseName(std::uint8_t code) {
    switch (code) {
#define LINKSIM_PHASE_CASE(name, value, meaning) \
    case name:                                   \
        return meaning;
        LINKINIT_PHASE_CODES(LINKSIM_PHASE_CASE)
#undef LINKSIM_PHASE_CASE
        default:
            return "";
    }
}

std::string StepMeaning(std::uint8_t phase, std::uint8_t step) {
    if (step == kStepSpeedChangeExit || step == kStepStopAfterSpeed) return PhaseName(step);
    struct Entry {
        std::uint8_t phase, step;
        const char* meaning;
    };
    static const Entry kSteps[] = {
#define LINKSIM_STEP_ROW(name, value, phase, meaning) {phase, name, meaning},
        LINKINIT_STEP_CODES(LINKSIM_STEP_ROW)
#undef LINKSIM_STEP_ROW
    };
    for (const Entry& e : kSteps)
        if (e.phase == phase && e.step == step) return e.meaning;
    return "";
}

namespace {

// A sub-step or detail name: for a phase, and where given a step and a sub-step.
struct PartName {
    std::uint8_t phase;
    int step, sub;  // -1: any
    std::uint8_t code;
    const char* meaning;
};

constexpr int kAny = LINKINIT_ANY_CODE;

const PartName kSubSteps[] = {
#define LINKSIM_SUB_STEP_ROW(name, value, phase, step, meaning) {phase, step, kAny, name, meaning},
    LINKINIT_SUB_STEP_CODES(LINKSIM_SUB_STEP_ROW)
#undef LINKSIM_SUB_STEP_ROW
};

const PartName kDetails[] = {
#define LINKSIM_DETAIL_ROW(name, value, phase, step, sub, meaning) {phase, step, sub, name, meaning},
    LINKINIT_DETAIL_CODES(LINKSIM_DETAIL_ROW)
#undef LINKSIM_DETAIL_ROW
};

std::string Find(const PartName* table, std::size_t n, std::uint8_t phase, int step, int sub, std::uint8_t code) {
    for (std::size_t i = 0; i < n; ++i) {
        const PartName& p = table[i];
        if (p.phase == phase && (p.step == kAny || p.step == step) && (p.sub == kAny || p.sub == sub) && p.code == code)
            return p.meaning;
    }
    return "";
}

}  // namespace

std::string SubStepMeaning(std::uint8_t phase, std::uint8_t step, std::uint8_t sub) {
    if (phase == kPhaseElectricals && step != 0) return "port " + std::to_string(sub);
    if (phase == kPhaseLinkSlots && step != 0) return "socket " + std::to_string(sub);
    return Find(kSubSteps, std::size(kSubSteps), phase, step, kAny, sub);
}

std::string DetailMeaning(std::uint8_t phase, std::uint8_t step, std::uint8_t sub, std::uint8_t detail) {
    return Find(kDetails, std::size(kDetails), phase, step, sub, detail);
}

bool IsFatalMajor(std::uint8_t code) {
#define LINKSIM_FATAL_MAJOR(name, value) \
    if (code == name) return true;
    LINKINIT_FATAL_CODES(LINKSIM_FATAL_MAJOR)
#undef LINKSIM_FATAL_MAJOR
    return false;
}

std::string FatalMeaning(std::uint8_t major, std::uint8_t minor) {
#define LINKSIM_FATAL_ROW(name, value, major_, meaning) \
    if (major == major_ && minor == name) return meaning;
    LINKINIT_FATAL_MINOR_CODES(LINKSIM_FATAL_ROW)
#undef LINKSIM_FATAL_ROW
    return "";
}

std::string ResetRequestBitMeaning(unsigned bit) {
    switch (bit) {
        case 0:
            return "the run went through all phases";
        case 1:
            return "a reset is required";
        case 2:
            return "a reset is required";
        case 4:
            return "all expected link ends are active and ready";
        case 5:
            return "hub port parameters rewritten";
        case 6:
            return "link features changed";
        case 7:
            return "electrical settings programmed";
        case 8:
            return "link speed change";
        case 9:
            return "link feature enables or hub physical layer mode changed";
        default:
            return "";
    }
}

std::string RequestKindMeaning(unsigned kind) {
    switch (kind) {
        case 1:
            return "link speed change";
        case 2:
            return "electrical settings";
        case 3:
            return "completion";
        case 4:
            return "hub port parameters";
        case 5:
            return "link features";
        case 6:
            return "feature enables or hub physical layer mode";
        default:
            return "";
    }
}

std::string ResetKindMeaning(std::uint8_t kind) {
    switch (kind) {
        case LINKINIT_RESET_KIND_NONE:
            return "no reset needed";
        case LINKINIT_RESET_KIND_PLATFORM:
            return "platform reset";
        case LINKINIT_RESET_KIND_SPEED_CHANGE:
            return "platform reset for a link speed change";
        default:
            return "unknown";
    }
}

std::string StatusText(std::uint32_t status, bool every_part) {
    const auto phase = static_cast<std::uint8_t>(status >> 24), step = static_cast<std::uint8_t>(status >> 16);
    char buf[64];
    std::snprintf(buf, sizeof buf, "phase %02X", phase);
    std::string s = buf;
    const std::string name = PhaseName(phase);
    if (!name.empty()) s += " (" + name + ")";
    std::snprintf(buf, sizeof buf, " step %02X", step);
    s += buf;
    const std::string meaning = StepMeaning(phase, step);
    if (!meaning.empty()) s += " (" + meaning + ")";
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
        case 1:
            return "1 (ratio 18)";
        case 2:
            return "2 (ratio 22)";
        case 3:
            return "3 (ratio 24)";
        case 0:
            return "0 (not set)";
        case 0xFF:
            return "none (0xff)";
        default:
            std::snprintf(buf, sizeof buf, "0x%02x (unknown)", speed);
            return buf;
    }
}

}  // namespace sim::core
