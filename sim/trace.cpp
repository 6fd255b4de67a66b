#include "sim/trace.h"

namespace sim {

const char* EndHowName(EndHow how) {
    switch (how) {
        case EndHow::kReturn: return "return";
        case EndHow::kFatal: return "fatal";
        case EndHow::kHalt: return "halt";
        case EndHow::kFault: return "fault";
    }
    return "?";
}

std::uint32_t RunResult::ResetRequest() const {
    // Assembled byte by byte, lowest first, so neither alignment nor the host's byte order
    // matters: 06 01 00 00 gives 0x106. The casts come before the shifts so that the top byte is
    // not shifted into the sign bit of an int.
    return static_cast<std::uint32_t>(block[0x440]) | static_cast<std::uint32_t>(block[0x441]) << 8 |
           static_cast<std::uint32_t>(block[0x442]) << 16 | static_cast<std::uint32_t>(block[0x443]) << 24;
}

std::string ToHex(const std::uint8_t* bytes, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        // The high half goes first, so 0x5A becomes "5a".
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 0xF]);
    }
    return s;
}

nlohmann::ordered_json EventJson(const Event& e) {
    nlohmann::ordered_json j;
    // A plain char would be stored as a number, so the direction is made a string of one
    // character.
    const std::string dir(1, e.dir);
    switch (e.kind) {
        case EventKind::kCfg:
            j["ev"] = "cfg";
            j["dir"] = dir;
            j["width"] = e.width;
            j["bus"] = e.bus;
            j["dev"] = e.dev;
            j["fn"] = e.fn;
            j["off"] = e.off;
            j["value"] = e.value;
            break;
        case EventKind::kIo:
            j["ev"] = "io";
            j["port"] = e.port;
            j["value"] = e.value;
            break;
        case EventKind::kMsr:
            j["ev"] = "msr";
            j["dir"] = dir;
            j["msr"] = e.msr;
            j["value"] = e.value;
            break;
        case EventKind::kMem:
            j["ev"] = "mem";
            j["dir"] = dir;
            j["addr"] = e.addr;
            j["width"] = e.width;
            j["value"] = e.value;
            break;
        case EventKind::kCpuid:
            j["ev"] = "cpuid";
            j["leaf"] = e.leaf;
            j["subleaf"] = e.subleaf;
            break;
    }
    return j;
}

namespace {

void Key(std::string& out, const char* key, std::uint64_t value) {
    out += ",\"";
    out += key;
    out += "\":";
    char digits[20];
    int n = 0;
    do {
        digits[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    while (n > 0) out += digits[--n];
}

}  // namespace

void AppendEventLine(std::string& out, const Event& e) {
    const char dir[] = {',', '"', 'd', 'i', 'r', '"', ':', '"', e.dir, '"', '\0'};
    switch (e.kind) {
        case EventKind::kCfg:
            out += "{\"ev\":\"cfg\"";
            out += dir;
            Key(out, "width", e.width);
            Key(out, "bus", e.bus);
            Key(out, "dev", e.dev);
            Key(out, "fn", e.fn);
            Key(out, "off", e.off);
            Key(out, "value", e.value);
            break;
        case EventKind::kIo:
            out += "{\"ev\":\"io\"";
            Key(out, "port", e.port);
            Key(out, "value", e.value);
            break;
        case EventKind::kMsr:
            out += "{\"ev\":\"msr\"";
            out += dir;
            Key(out, "msr", e.msr);
            Key(out, "value", e.value);
            break;
        case EventKind::kMem:
            out += "{\"ev\":\"mem\"";
            out += dir;
            Key(out, "addr", e.addr);
            Key(out, "width", e.width);
            Key(out, "value", e.value);
            break;
        case EventKind::kCpuid:
            out += "{\"ev\":\"cpuid\"";
            Key(out, "leaf", e.leaf);
            Key(out, "subleaf", e.subleaf);
            break;
    }
    out += "}\n";
}

nlohmann::ordered_json EndJson(const RunResult& run) {
    nlohmann::ordered_json j;
    j["ev"] = "end";
    j["how"] = EndHowName(run.how);
    return j;
}

nlohmann::ordered_json ResultJson(const RunResult& run) {
    nlohmann::ordered_json j;
    j["ev"] = "result";
    j["ResetRequest"] = run.ResetRequest();
    j["resetKind"] = run.ResetKind();
    j["targetSpeed"] = run.TargetSpeed();
    j["currentSpeed"] = run.CurrentSpeed();
    // The whole block goes out as hex, two digits a byte, so bytes that have no key of their own
    // can still be recovered.
    j["host_block"] = ToHex(run.block.data(), run.block.size());
    j["host_block_address"] = run.block_address;
    return j;
}

void WriteJsonl(std::ostream& out, const RunResult& run) {
    // The event lines are collected in one string and reach the stream in a single write.
    std::string lines;
    for (const Event& e : run.events) AppendEventLine(lines, e);
    out << lines << EndJson(run).dump() << '\n' << ResultJson(run).dump() << '\n';
}

}  // namespace sim
