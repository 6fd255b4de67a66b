#include "sim/core/trace.h"

#include <cstdio>
#include <optional>

#include "sim/core/json_line.h"
#include "sim/core/post_codes.h"

namespace sim::core {

const char* EndHowName(EndHow how) {
    switch (how) {
        case EndHow::kReturn:
            return "return";
        case EndHow::kFatal:
            return "fatal";
        case EndHow::kHalt:
            return "halt";
        case EndHow::kFault:
            return "fault";
    }
    return "?";
}

std::uint32_t RunResult::ResetRequest() const {
    return static_cast<std::uint32_t>(block[0x440]) | static_cast<std::uint32_t>(block[0x441]) << 8 |
           static_cast<std::uint32_t>(block[0x442]) << 16 | static_cast<std::uint32_t>(block[0x443]) << 24;
}

std::string ToHex(const std::uint8_t* bytes, std::size_t size) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    s.reserve(size * 2);
    for (std::size_t i = 0; i < size; ++i) {
        s.push_back(digits[bytes[i] >> 4]);
        s.push_back(digits[bytes[i] & 0xF]);
    }
    return s;
}

nlohmann::ordered_json EventJson(const Event& e) {
    nlohmann::ordered_json j;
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
            j["eax"] = e.result[0];
            j["ebx"] = e.result[1];
            j["ecx"] = e.result[2];
            j["edx"] = e.result[3];
            break;
    }
    return j;
}

namespace {

// One JSON Lines event built in a buffer of its own, then appended at once.
class Line {
public:
    void Text(const char* text) {
        while (*text != '\0') *end_++ = *text++;
    }
    // ,"key":value
    void Key(const char* key, std::uint64_t value) {
        *end_++ = ',';
        *end_++ = '"';
        Text(key);
        *end_++ = '"';
        *end_++ = ':';
        end_ = WriteDecimal(end_, value);
    }
    void Dir(char dir) {
        Text(",\"dir\":\"");
        *end_++ = dir;
        *end_++ = '"';
    }
    void AppendTo(std::string& out, std::string_view more) {
        out.append(buffer_, static_cast<std::size_t>(end_ - buffer_));
        out.append(more);
        out.append("}\n");
    }

private:
    char buffer_[192];  // the longest event, a cfg line, takes under 120 bytes
    char* end_ = buffer_;
};

}  // namespace

void AppendEventLine(std::string& out, const Event& e, std::string_view more) {
    Line line;
    switch (e.kind) {
        case EventKind::kCfg:
            line.Text("{\"ev\":\"cfg\"");
            line.Dir(e.dir);
            line.Key("width", e.width);
            line.Key("bus", e.bus);
            line.Key("dev", e.dev);
            line.Key("fn", e.fn);
            line.Key("off", e.off);
            line.Key("value", e.value);
            break;
        case EventKind::kIo:
            line.Text("{\"ev\":\"io\"");
            line.Key("port", e.port);
            line.Key("value", e.value);
            break;
        case EventKind::kMsr:
            line.Text("{\"ev\":\"msr\"");
            line.Dir(e.dir);
            line.Key("msr", e.msr);
            line.Key("value", e.value);
            break;
        case EventKind::kMem:
            line.Text("{\"ev\":\"mem\"");
            line.Dir(e.dir);
            line.Key("addr", e.addr);
            line.Key("width", e.width);
            line.Key("value", e.value);
            break;
        case EventKind::kCpuid:
            line.Text("{\"ev\":\"cpuid\"");
            line.Key("leaf", e.leaf);
            line.Key("subleaf", e.subleaf);
            line.Key("eax", e.result[0]);
            line.Key("ebx", e.result[1]);
            line.Key("ecx", e.result[2]);
            line.Key("edx", e.result[3]);
            break;
    }
    line.AppendTo(out, more);
}

nlohmann::ordered_json EndJson(const RunResult& run) {
    nlohmann::ordered_json j;
    j["ev"] = "end";
    j["how"] = EndHowName(run.how);
    if (run.how == EndHow::kFatal) {
        // The phase in force and the code, by name: the last StatusRegister and ErrorRegister writes.
        std::optional<std::uint32_t> status, error;
        for (const Event& e : run.events) {
            if (e.kind != EventKind::kCfg || e.dir != 'w' || e.width != 32 || e.bus != 0 || e.dev != 20 || e.fn != 1)
                continue;
            if (e.off == 0x9C) status = static_cast<std::uint32_t>(e.value);
            if (e.off == 0xA0) error = static_cast<std::uint32_t>(e.value);
        }
        if (status) {
            j["phase"] = *status >> 24;
            j["phase_name"] = PhaseName(static_cast<std::uint8_t>(*status >> 24));
            j["stopped_in"] = StatusText(*status);
        }
        if (error) {
            const auto major = static_cast<std::uint8_t>(*error >> 24), minor = static_cast<std::uint8_t>(*error >> 16);
            char code[8];
            std::snprintf(code, sizeof code, "%02X/%02X", major, minor);
            j["code"] = code;
            j["meaning"] = FatalMeaning(major, minor);
        }
    }
    if (run.how == EndHow::kHalt && run.trigger_fired) j["trigger_fired"] = *run.trigger_fired;
    return j;
}

nlohmann::ordered_json ResultJson(const RunResult& run) {
    nlohmann::ordered_json j;
    j["ev"] = "result";
    j["ResetRequest"] = run.ResetRequest();
    j["resetKind"] = run.ResetKind();
    j["targetSpeed"] = run.TargetSpeed();
    j["currentSpeed"] = run.CurrentSpeed();
    j["host_block"] = ToHex(run.block.data(), run.block.size());
    j["host_block_address"] = run.block_address;
    return j;
}

void AppendEndLine(std::string& out, const RunResult& run, bool with_fault) {
    if (run.how == EndHow::kFatal || (run.how == EndHow::kHalt && run.trigger_fired)) {
        out += EndJson(run).dump() + '\n';  // once per run: the keys that name the ending, as EndJson gives them
        return;
    }
    JsonLine line(out);
    line.String("ev", "end").String("how", EndHowName(run.how));
    if (with_fault && run.how == EndHow::kFault) line.String("fault", run.fault);
    line.End();
}

void AppendResultLine(std::string& out, const RunResult& run, std::string_view stats_json) {
    JsonLine line(out);
    line.String("ev", "result")
        .Number("ResetRequest", run.ResetRequest())
        .Number("resetKind", run.ResetKind())
        .Number("targetSpeed", run.TargetSpeed())
        .Number("currentSpeed", run.CurrentSpeed())
        .String("host_block", ToHex(run.block.data(), run.block.size()))
        .Number("host_block_address", run.block_address);
    if (!stats_json.empty()) line.Json("stats", stats_json);
    line.End();
}

void WriteJsonl(std::ostream& out, const RunResult& run) {
    std::string lines;
    for (const Event& e : run.events) AppendEventLine(lines, e);
    AppendEndLine(lines, run);
    AppendResultLine(lines, run);
    out << lines;
}

}  // namespace sim::core
