// A data register read and written through a selector is decoded per window:
// its line names the window, and a write compares with that window's last value.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "sim/reports/text_trace.h"
#include "tests/trace/events.h"

namespace {

using trace_test::Cfg;

// The selector lives in WindowSelect bits 23:16 of the same function.
constexpr std::uint32_t Select(std::uint8_t window) { return static_cast<std::uint32_t>(window) << 16; }

struct WindowedCase {
    const char* what;
    std::vector<sim::core::Event> events;
    std::string last_line;  // what the last event's line says after its raw part
};

class Windowed : public testing::TestWithParam<WindowedCase> {};

TEST_P(Windowed, ComparesWithTheSameWindow) {
    sim::reports::TraceReader reader;
    std::string line;
    for (const sim::core::Event& e : GetParam().events) line = reader.Text(e).value_or("");
    const std::string want = "  " + GetParam().last_line;
    ASSERT_GE(line.size(), want.size()) << line;
    EXPECT_EQ(line.substr(line.size() - want.size()), want) << GetParam().what;
}

INSTANTIATE_TEST_SUITE_P(
    Trace, Windowed,
    testing::Values(
        WindowedCase{"a first write to window 2 after one to window 0: nothing known of window 2",
                     {Cfg('w', 32, 0xFF, 2, 1, 0xE0, Select(0)), Cfg('w', 32, 0xFF, 2, 1, 0xF4, 0x00094848),
                      Cfg('w', 32, 0xFF, 2, 1, 0xE0, Select(2)), Cfg('w', 32, 0xFF, 2, 1, 0xF4, 0x00000142)},
                     "SocketWindowData (window 0x02): Value[7:3]=0x8 ValueEnable[2]=0"},
        WindowedCase{"back in window 0, against window 0's value",
                     {Cfg('w', 32, 0xFF, 2, 1, 0xE0, Select(0)), Cfg('w', 32, 0xFF, 2, 1, 0xF4, 0x00094848),
                      Cfg('w', 32, 0xFF, 2, 1, 0xE0, Select(2)), Cfg('w', 32, 0xFF, 2, 1, 0xF4, 0x00000142),
                      Cfg('w', 32, 0xFF, 2, 1, 0xE0, Select(0)), Cfg('w', 32, 0xFF, 2, 1, 0xF4, 0x0009484C)},
                     "SocketWindowData (window 0x00): ValueEnable[2] 0 -> 1"},
        WindowedCase{"the hub's window, read back",
                     {Cfg('r', 32, 0, 13, 0, 0x8A0, Select(5)), Cfg('w', 32, 0, 13, 0, 0x8B4, 0x40),
                      Cfg('w', 32, 0, 13, 0, 0x8A0, Select(2)), Cfg('w', 32, 0, 13, 0, 0x8B4, 0x10000),
                      Cfg('w', 32, 0, 13, 0, 0x8A0, Select(5)), Cfg('w', 32, 0, 13, 0, 0x8B4, 0x40)},
                     "HubWindowData (window 0x05): unchanged"},
        WindowedCase{"a selector the trace never showed",
                     {Cfg('w', 32, 0xFF, 2, 1, 0xF4, 0x1), Cfg('w', 32, 0xFF, 2, 1, 0xF4, 0x2)},
                     "SocketWindowData (window unknown): Value[7:3]=0x0 ValueEnable[2]=0"}),
    [](const auto& info) { return "Case" + std::to_string(info.index); });

// A reader read through the JSON forms keeps no record of the bytes shown (JSON Lines prints none but the
// event's own); a line of text after that knows no value before, rather than one the record missed.
TEST(Windowed, TextAfterTheJsonFormsKnowsNoValueBefore) {
    const std::vector<sim::core::Event> events = {Cfg('w', 32, 0xFF, 2, 1, 0xE0, Select(0)),
                                                  Cfg('w', 32, 0xFF, 2, 1, 0xF4, 0x00094848)};
    sim::reports::TraceReader by_text, by_json;
    std::string ignored;
    for (const sim::core::Event& e : events) {
        by_text.Text(e);
        by_json.AppendJson(ignored, e);
    }
    EXPECT_TRUE(by_text.Text(events[1]).value().ends_with("SocketWindowData (window 0x00): unchanged"));
    EXPECT_TRUE(by_json.Text(events[1]).value().ends_with(
        "SocketWindowData (window unknown): Value[7:3]=0x9 ValueEnable[2]=0"));
}

}  // namespace
