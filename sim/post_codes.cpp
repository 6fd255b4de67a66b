#include "sim/post_codes.h"

#include <cstdio>

namespace sim {

std::string PhaseName(std::uint8_t code) {
    switch (code) {
        case 0xA0: return "socket numbering and boot socket";
        case 0xA1: return "context address published to the sockets";
        case 0xA2: return "node presence and reduced topology";
        case 0xA3: return "port tables";
        case 0xA4: return "link status, node ids and peers";
        case 0xA5: return "link speed phase";
        case 0xA6: return "link speed phase: hub ports prepared";
        case 0xA7: return "electrical programming and hub link settings";
        case 0xA8: return "socket link slots";
        case 0xA9: return "electrical programming done";
        case 0xAA: return "link layer setup";
        case 0xAB: return "hub node mask";
        case 0xAC: return "hub route table";
        case 0xAD: return "hub protocol settings";
        case 0xAE: return "hub auxiliary control";
        case 0xAF: return "completion recorded";
        case 0xE8: return "stop: link speed change needs a reset";
        case 0xE9: return "stop: a reset is pending after the link layer phase";
        case 0xEA: return "complete run";
        case 0xEB: return "stop: caller asked to stop after the link speed phase";
        case 0xEC: return "stop: caller asked to stop after the link layer phase";
        default: return "";
    }
}

std::string StepMeaning(std::uint8_t phase, std::uint8_t step) {
    if (step == 0xE8 || step == 0xEB) return PhaseName(step);
    struct Entry {
        std::uint8_t phase, step;
        const char* meaning;
    };
    static const Entry kSteps[] = {
        {0xA2, 1, "hub identity read"},
        {0xA2, 2, "exactly one socket answers: reduced topology"},
        {0xA2, 3, "the hub reports a reduced topology"},
        {0xA2, 5, "hub ports in use marked active"},
        {0xA2, 6, "full topology"},
        {0xA2, 7, "node presence done"},
        {0xA4, 1, "checking the socket links"},
        {0xA4, 2, "socket links checked"},
        {0xA4, 3, "checking the hub links"},
        {0xA4, 4, "hub links checked"},
        {0xA4, 5, "forming node ids"},
        {0xA4, 6, "node ids and peers done"},
        {0xA5, 1, "frequency selection"},
        {0xA5, 4, "no active socket port with a known ratio"},
        {0xA5, 5, "strap speed committed"},
        {0xA5, 6, "requested speed differs from the target: reset requested"},
        {0xA5, 7, "speed chosen"},
        {0xA5, 8, "speed equals the strap speed: committed"},
        {0xA5, 9, "speed differs from the strap speed: reset requested"},
        {0xA7, 1, "electrical settings of the socket ports"},
        {0xA7, 2, "electrical settings of the hub ports"},
        {0xA8, 1, "socket link slots"},
        {0xA8, 2, "socket link slots done"},
        {0xAA, 1, "hub port parameters and physical layer mode"},
        {0xAA, 2, "link capability features and hub link parameters"},
        {0xAA, 3, "link layer done"},
        {0xAB, 1, "computing the hub node mask"},
        {0xAB, 2, "hub node mask computed"},
        {0xAB, 3, "hub node mask written"},
        {0xAB, 4, "hub node mask control set"},
    };
    for (const Entry& e : kSteps)
        if (e.phase == phase && e.step == step) return e.meaning;
    return "";
}

bool IsFatalMajor(std::uint8_t code) { return code == 0xE0 || code == 0xE1; }

std::string FatalMeaning(std::uint8_t major, std::uint8_t minor) {
    if (major == 0xE0 && minor == 0) return "the hub reports a port in use whose socket does not answer";
    if (major == 0xE1 && minor == 2) return "a present socket fails its link check";
    if (major == 0xE1 && minor == 3) return "the hub fails its link check";
    if (major == 0xE1 && minor == 5)
        return "the hub port leading to a socket received no parameters: no node id can be formed";
    return "";
}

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
        case 0: return "no reset needed";
        case 1: return "platform reset";
        case 2: return "platform reset for a link speed change";
        default: return "unknown";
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
        std::snprintf(buf, sizeof buf, " sub-step %02X detail %02X", (status >> 8) & 0xFF, status & 0xFF);
        s += buf;
    }
    return s;
}

std::string LinkSpeedText(std::uint8_t speed) {
    char buf[32];
    switch (speed) {
        case 1: return "1 (ratio 18)";
        case 2: return "2 (ratio 22)";
        case 3: return "3 (ratio 24)";
        case 0: return "0 (not set)";
        case 0xFF: return "none (0xff)";
        default: std::snprintf(buf, sizeof buf, "0x%02x (unknown)", speed); return buf;
    }
}

}  // namespace sim
