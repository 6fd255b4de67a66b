// Reset requests and the whole-topology checks, over prepared records.
#include "common/reset_requests.h"

#include <gtest/gtest.h>

#include "boot/entry.h"
#include "tests/support/run.h"

namespace {

using namespace linkinit;

// A discovered platform: which nodes are present, and per port (active, linkReady, curRatio).
struct PortState {
    std::uint8_t active, ready, ratio;
};
// Prepared discovery results, written straight into the context so that no discovery phase has to
// run. The first index of ports is the node, with the hub as node 2.
struct Topology {
    bool present[3];
    PortState ports[3][2];
    std::uint8_t reduced;
};

constexpr Topology kFull = {
    {true, true, true}, {{{1, 1, 18}, {1, 1, 18}}, {{1, 1, 18}, {1, 1, 18}}, {{1, 1, 0}, {1, 1, 0}}}, 0};

void Apply(TopologyContext* ctx, const Topology& t) {
    for (unsigned n = 0; n < 3; ++n) {
        ctx->nodes[n].present = t.present[n];
        // An absent node gets portCount 0, but its port flags are still copied below. That lets a
        // test put a ready port on a missing socket and check that it is ignored.
        ctx->nodes[n].portCount = t.present[n] ? 2 : 0;
        for (unsigned p = 0; p < 2; ++p) {
            ctx->nodes[n].ports[p].active = t.ports[n][p].active;
            ctx->nodes[n].ports[p].linkReady = t.ports[n][p].ready;
            ctx->nodes[n].ports[p].curRatio = t.ports[n][p].ratio;
        }
    }
    ctx->reducedTopology = t.reduced;
}

template <typename Body>
sim::core::RunResult WithTopology(const sim::scenario::Scenario& s, const Topology& t, Body body) {
    sim::core::RegisterFile platform(s);
    return sim::core::RunHostCall(s, platform, [&](HostBlock* host) {
        InitContext(host, &host->context);
        Apply(&host->context, t);
        body(host, &host->context);
    });
}

struct RequestCase {
    std::uint8_t kind;
    std::uint32_t bits;
    std::uint8_t resetKind;
};

TEST(RecordRequest, EachKindSetsItsBitsAndResetKind) {
    const RequestCase cases[] = {{1, 0x106, 2}, {2, 0x86, 1}, {4, 0x26, 1}, {5, 0x46, 1}, {6, 0x206, 1}};
    Topology incomplete = kFull;
    incomplete.ports[1][1].ready = 0;
    for (const RequestCase& c : cases) {
        for (const bool complete : {false, true}) {
            const sim::core::RunResult r =
                WithTopology(support::BaseScenario(), complete ? kFull : incomplete,
                             [&](HostBlock* host, TopologyContext* ctx) { RecordRequest(c.kind, ctx, host); });
            EXPECT_EQ(r.ResetRequest(), c.bits | (complete ? 0x10u : 0u)) << "kind " << int(c.kind);
            EXPECT_EQ(r.ResetKind(), c.resetKind) << "kind " << int(c.kind);
            EXPECT_TRUE(r.events.size() == 2) << "a request touches no register";
        }
    }
}

TEST(RecordRequest, CompletionRecordsTheCurrentSpeedAndKeepsResetKind) {
    sim::scenario::Scenario s = support::BaseScenario();
    support::Block(s).resetKind = 1;
    support::Block(s).ResetRequest = 0x206;
    const sim::core::RunResult r =
        WithTopology(s, kFull, [](HostBlock* host, TopologyContext* ctx) { RecordRequest(3, ctx, host); });
    EXPECT_EQ(r.ResetRequest(), 0x217u);
    EXPECT_EQ(r.ResetKind(), 1);
    EXPECT_EQ(r.CurrentSpeed(), 1);
}

TEST(RecordRequest, ResultsAccumulateAndResetKindIsTheLatest) {
    Topology incomplete = kFull;
    incomplete.ports[0][0].ready = 0;
    const sim::core::RunResult r =
        WithTopology(support::BaseScenario(), incomplete, [](HostBlock* host, TopologyContext* ctx) {
            RecordRequest(1, ctx, host);
            RecordRequest(4, ctx, host);
        });
    EXPECT_EQ(r.ResetRequest(), 0x126u);
    EXPECT_EQ(r.ResetKind(), 1);
}

struct PendingCase {
    const char* name;
    std::uint32_t request;
    std::uint8_t resetKind;
    std::uint8_t linkSetupEnable;
    bool pending;
};

TEST(ResetPending, Table) {
    const PendingCase cases[] = {
        {"nothing", 0, 0, 1, false},
        {"bits without resetKind", 0x1E6, 0, 1, false},
        {"port parameters", 0x26, 1, 0, true},
        {"link features", 0x46, 1, 0, true},
        {"electrical with link setup", 0x86, 1, 1, true},
        {"electrical without link setup", 0x86, 1, 0, false},
        {"speed change", 0x106, 2, 0, true},
        {"feature enables alone", 0x206, 1, 1, false},
        {"completion and topology bits alone", 0x11, 1, 1, false},
    };
    for (const PendingCase& c : cases) {
        sim::scenario::Scenario s = support::BaseScenario();
        support::Block(s).ResetRequest = c.request;
        support::Block(s).resetKind = c.resetKind;
        support::Block(s).linkSetupEnable = c.linkSetupEnable;
        bool pending = !c.pending;
        WithTopology(s, kFull, [&](HostBlock* host, TopologyContext*) { pending = ResetPending(host); });
        EXPECT_EQ(pending, c.pending) << c.name;
    }
}

struct TopologyCase {
    const char* name;
    Topology t;
    bool complete;
    std::uint8_t speed;
};

TEST(TopologyChecks, CompleteAndCurrentSpeed) {
    Topology oneLinkReduced = {
        {true, false, true}, {{{1, 1, 22}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}, {{1, 1, 0}, {0, 0, 0}}}, 1};
    Topology reducedExtraReady = oneLinkReduced;
    reducedExtraReady.ports[0][1] = {1, 1, 24};
    Topology notReady = kFull;
    notReady.ports[2][1].ready = 0;
    Topology inactiveReadyIgnored = kFull;
    inactiveReadyIgnored.ports[0][1] = {0, 1, 24};
    Topology absentSocketIgnored = oneLinkReduced;
    absentSocketIgnored.ports[1][0] = {1, 1, 24};
    Topology oddRatioFirst = kFull;
    oddRatioFirst.ports[0][0].ratio = 20;
    oddRatioFirst.ports[0][1].ratio = 24;
    Topology firstActiveDecides = kFull;
    firstActiveDecides.ports[0][0] = {0, 0, 18};
    firstActiveDecides.ports[0][1].ratio = 24;
    Topology noSockets = {
        {false, false, true}, {{{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}, {{0, 0, 0}, {0, 0, 0}}}, 0};
    const TopologyCase cases[] = {
        {"full", kFull, true, 1},
        {"reduced one link", oneLinkReduced, true, 2},
        {"reduced with a third ready end", reducedExtraReady, false, 2},
        {"one end not ready", notReady, false, 1},
        {"inactive ready port does not count", inactiveReadyIgnored, false, 1},
        {"absent socket does not count", absentSocketIgnored, true, 2},
        {"ratio 20 first gives none", oddRatioFirst, true, 0xFF},
        {"first active port decides", firstActiveDecides, false, 3},
        {"no socket", noSockets, false, 0xFF},
    };
    for (const TopologyCase& c : cases) {
        bool complete = !c.complete;
        std::uint8_t speed = 0;
        WithTopology(support::BaseScenario(), c.t, [&](HostBlock*, TopologyContext* ctx) {
            complete = TopologyComplete(ctx);
            speed = CurrentLinkSpeed(ctx);
        });
        EXPECT_EQ(complete, c.complete) << c.name;
        EXPECT_EQ(speed, c.speed) << c.name;
    }
}

}  // namespace
