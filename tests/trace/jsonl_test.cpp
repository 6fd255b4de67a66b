// The JSON Lines writers give exactly the bytes of the JSON objects the formats define.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <nlohmann/json.hpp>
#include <string>

#include "sim/core/host_engine.h"
#include "sim/core/json_line.h"
#include "sim/core/trace.h"
#include "sim/model/make_platform.h"
#include "sim/reports/text_trace.h"
#include "sim/scenario/bundled.h"
#include "sim/scenario/notation.h"
#include "tests/trace/events.h"

namespace {

using trace_test::Cfg;

TEST(EventLine, IsTheEventsJsonObjectOnOneLine) {
    sim::core::Event io;
    io.kind = sim::core::EventKind::kIo;
    io.port = 0xFFFF;
    io.value = 0xEA;
    sim::core::Event msr;
    msr.kind = sim::core::EventKind::kMsr;
    msr.dir = 'w';
    msr.msr = 0xFFFFFFFF;
    msr.value = 0xFFFFFFFFFFFFFFFFull;
    sim::core::Event mem;
    mem.kind = sim::core::EventKind::kMem;
    mem.dir = 'r';
    mem.addr = 0xFEE00020;
    mem.width = 32;
    mem.value = 0x01000000;
    sim::core::Event cpuid;
    cpuid.kind = sim::core::EventKind::kCpuid;
    cpuid.leaf = 0xB;
    cpuid.subleaf = 1;
    const sim::core::Event events[] = {
        Cfg('r', 32, 0, 20, 1, 0xA8, 0),
        Cfg('w', 8, 0xFF, 31, 7, 0xFFF, 0xFFFFFFFF),
        Cfg('w', 16, 0x80, 2, 4, 0x80, 10),
        io,
        msr,
        mem,
        cpuid,
        sim::core::Event{},
    };
    std::string all;
    for (const sim::core::Event& e : events) {
        std::string line;
        sim::core::AppendEventLine(line, e);
        EXPECT_EQ(line, sim::core::EventJson(e).dump() + "\n");
        all += line;
    }
    std::string appended;
    for (const sim::core::Event& e : events) sim::core::AppendEventLine(appended, e);
    EXPECT_EQ(appended, all) << "each line is appended after the ones before";
}

}  // namespace

namespace {

TEST(JsonLine, StringsAreEscapedAsTheJsonLibraryEscapesThem) {
    const std::string cases[] = {
        "",
        "plain",
        "quote \" and backslash \\",
        "controls \b\f\n\r\t and \x01\x1f",
        std::string("a nul \0 inside", 14),
        "delete \x7f stays",
        "UTF-8: \xc3\xa9t\xc3\xa9, \xe2\x86\x92, \xf0\x9f\x94\x8c",
        "scenarios/a \"quoted\" name.toml",
    };
    for (const std::string& s : cases) {
        std::string out;
        sim::core::AppendJsonString(out, s);
        EXPECT_EQ(out, nlohmann::json(s).dump()) << s;
    }
    // Text that is not UTF-8 is refused, as the library refuses it.
    std::string out;
    EXPECT_THROW(sim::core::AppendJsonString(out, "bad \xff byte"), nlohmann::json::type_error);
}

TEST(JsonLine, KeysFollowInTheOrderWritten) {
    std::string out;
    sim::core::JsonLine(out)
        .String("ev", "scenario")
        .Number("n", 18446744073709551615ull)
        .Json("x", "{\"a\":null}")
        .End();
    EXPECT_EQ(out, "{\"ev\":\"scenario\",\"n\":18446744073709551615,\"x\":{\"a\":null}}\n");
    nlohmann::ordered_json j;
    j["ev"] = "scenario";
    j["n"] = 18446744073709551615ull;
    j["x"] = nlohmann::ordered_json::parse("{\"a\":null}");
    EXPECT_EQ(out, j.dump() + "\n");
}

// Every bundled scenario's run, each line written directly, against the JSON objects the format defines.
TEST(JsonLine, EveryLineOfEveryBundledRunIsTheJsonObjectsDump) {
    for (const sim::scenario::BundledScenario& b : sim::scenario::BundledScenarios()) {
        const sim::scenario::Scenario s = *sim::scenario::LoadBundled(b.name);
        sim::core::RunResult run = sim::model::RunHostEngine(s);
        sim::reports::TraceReader by_object, direct;
        std::string expected, written;
        for (const sim::core::Event& e : run.events) {
            if (const auto j = by_object.Json(e)) expected += j->dump() + "\n";
            direct.AppendJson(written, e);
        }
        for (bool refused : {false, true}) {
            if (refused) {
                run.how = sim::core::EndHow::kFault;
                run.fault = "a read of 4 bytes at 0x12345678, outside every device window";
            }
            nlohmann::ordered_json end = sim::core::EndJson(run);
            expected += end.dump() + "\n";
            sim::core::AppendEndLine(written, run);
            if (refused) end["fault"] = run.fault;
            expected += end.dump() + "\n";
            sim::core::AppendEndLine(written, run, true);
        }
        nlohmann::ordered_json result = sim::core::ResultJson(run);
        expected += result.dump() + "\n";
        sim::core::AppendResultLine(written, run);
        result["stats"] = nlohmann::ordered_json{{"instructions", 11439}, {"peak_stack", 412}};
        expected += result.dump() + "\n";
        sim::core::AppendResultLine(written, run, result["stats"].dump());
        EXPECT_EQ(written, expected) << b.name;
    }
}

// The bdf as lspci prints it: two hexadecimal digits of bus and device, the function in as many as it takes.
TEST(JsonLine, TheBdfIsWrittenAsPrintfWritesIt) {
    const std::uint8_t cases[][3] = {{0, 0, 0},    {0, 20, 1},         {0xFF, 31, 7},
                                     {0x80, 2, 4}, {0x0A, 0xBC, 0x10}, {0xFF, 0xFF, 0xFF}};
    for (const auto& c : cases) {
        char expected[16];
        std::snprintf(expected, sizeof expected, "%02x:%02x.%x", c[0], c[1], c[2]);
        EXPECT_EQ(sim::scenario::Bdf(c[0], c[1], c[2]), expected);
    }
}

TEST(JsonLine, AFilteredTraceLeavesOutTheLinesItHides) {
    sim::reports::TraceFilter filter;
    filter.hide_progress = true;
    filter.devices.push_back(*sim::scenario::ParseBdfSelector("00:14.1"));
    const sim::core::RunResult run = sim::model::RunHostEngine(*sim::scenario::LoadBundled("default"));
    sim::reports::TraceReader by_object(filter), direct(filter);
    std::string expected, written;
    std::size_t shown = 0;
    for (const sim::core::Event& e : run.events) {
        if (const auto j = by_object.Json(e)) expected += j->dump() + "\n";
        shown += direct.AppendJson(written, e);
    }
    EXPECT_EQ(written, expected);
    EXPECT_GT(shown, 0u);
    EXPECT_LT(shown, run.events.size());
}

}  // namespace
