// The record helpers every phase shares: which ports a query lists, a port's
// place, its options and the configuration functions its slots name.
#include "common/records.h"

#include <gtest/gtest.h>

#include "boot/entry.h"
#include "tests/support/run.h"

namespace {

using namespace linkinit;

template <typename Body>
void WithContext(Body body) {
    const sim::scenario::Scenario s = support::BaseScenario();
    sim::core::RegisterFile platform(s);
    sim::core::RunHostCall(s, platform, [&](HostBlock* host) {
        InitContext(host, &host->context);
        body(host, &host->context);
    });
}

// Node n: present, portCount, and the two ports' active flags (any nonzero value counts as set).
struct NodeState {
    std::uint8_t present, portCount, active0, active1;
};
// One query: the flags given to three nodes, the mask passed to CollectPorts and the ports it
// should list. In the mask, 0x1 picks node 0 and 0x2 picks node 1; the active or inactive flag
// then picks among their ports.
struct ListCase {
    const char* name;
    NodeState nodes[3];
    unsigned which;
    std::vector<std::pair<unsigned, unsigned>> expected;  // (node, port) in order
};

TEST(CollectPorts, ListsThePortsOfTheNodesAskedForInRecordOrder) {
    const NodeState full = {1, 2, 1, 1};
    const ListCase cases[] = {
        {"all active ports",
         {full, full, full},
         kSocketNodes | kHubNode | kActivePorts,
         {{0, 0}, {0, 1}, {1, 0}, {1, 1}, {2, 0}, {2, 1}}},
        {"sockets only", {full, full, full}, kSocketNodes | kActivePorts, {{0, 0}, {0, 1}, {1, 0}, {1, 1}}},
        {"the hub only", {full, full, full}, kHubNode | kActivePorts, {{2, 0}, {2, 1}}},
        {"socket 1 alone", {full, full, full}, 0x2 | kActivePorts, {{1, 0}, {1, 1}}},
        {"absent nodes give nothing",
         {{0, 2, 1, 1}, full, {0, 2, 1, 1}},
         kSocketNodes | kHubNode | kActivePorts,
         {{1, 0}, {1, 1}}},
        {"portCount bounds the ports",
         {{1, 0, 1, 1}, {1, 1, 1, 1}, {1, 3, 1, 1}},
         kSocketNodes | kHubNode | kActivePorts,
         {{1, 0}, {2, 0}, {2, 1}}},
        {"inactive ports",
         {{1, 2, 0, 1}, {1, 2, 1, 0}, {1, 2, 0, 0}},
         kSocketNodes | kHubNode | kInactivePorts,
         {{0, 0}, {1, 1}, {2, 0}, {2, 1}}},
        {"a flag of 2 is active", {{1, 2, 2, 0}, full, full}, 0x1 | kActivePorts, {{0, 0}}},
        {"no node asked for", {full, full, full}, kActivePorts, {}},
    };
    for (const ListCase& c : cases) {
        WithContext([&](HostBlock*, TopologyContext* ctx) {
            for (unsigned n = 0; n < 3; ++n) {
                ctx->nodes[n].present = c.nodes[n].present;
                ctx->nodes[n].portCount = c.nodes[n].portCount;
                ctx->nodes[n].ports[0].active = c.nodes[n].active0;
                ctx->nodes[n].ports[1].active = c.nodes[n].active1;
            }
            PortRecord* out[6] = {};
            const unsigned count = CollectPorts(ctx, c.which, out);
            std::vector<std::pair<unsigned, unsigned>> listed;
            for (unsigned i = 0; i < count; ++i)
                listed.emplace_back(static_cast<unsigned>(OwnerOf(out[i]) - ctx->nodes), PortPosition(out[i]));
            EXPECT_EQ(listed, c.expected) << c.name;
        });
    }
}

TEST(Records, EveryPortFindsItsPlaceAndItsOptions) {
    WithContext([](HostBlock* host, TopologyContext* ctx) {
        for (unsigned n = 0; n < 3; ++n)
            for (unsigned p = 0; p < 2; ++p) {
                const PortRecord* port = &ctx->nodes[n].ports[p];
                EXPECT_EQ(PortPosition(port), p) << "node " << n << " port " << p;
                // Options share the port's indexes: node 2, port 1 reads groups[2].port[1], the
                // hub's group being the last.
                EXPECT_EQ(LinkOptionsOf(port), &host->groups[n].port[p]) << "node " << n << " port " << p;
            }
    });
}

TEST(Records, SlotFunctionsFormBusDeviceAndFunction) {
    WithContext([](HostBlock*, TopologyContext* ctx) {
        // The three slots share the port's bus but get different device and function numbers, so a
        // helper that reads another slot's fields gives a wrong address.
        PortRecord& port = ctx->nodes[1].ports[1];
        port.bus = 0xFE;
        port.phyDev = 0x1F;
        port.phyFunc = 7;
        port.linkDev = 2;
        port.linkFunc = 4;
        port.baseDev = 16;
        port.baseFunc = 1;
        // Taken from the context, so the expected addresses follow whatever base the scenario
        // sets.
        const std::uint32_t base = ctx->configBase;
        EXPECT_EQ(PhyOf(&port).base, base + ConfigAddress(0, 0xFE, 0x1F, 7, 0));
        EXPECT_EQ(LinkOf(&port).base, base + ConfigAddress(0, 0xFE, 2, 4, 0));
        EXPECT_EQ(BaseOf(&port).base, base + ConfigAddress(0, 0xFE, 16, 1, 0));
        // Device and function bytes beyond their widths are cut as the address token cuts them.
        port.phyDev = 0x3F;
        // 0x3F keeps its low five bits, 0x1F, and 0x0F its low three, 7, so the address must equal
        // the one formed from the in-range values.
        port.phyFunc = 0x0F;
        EXPECT_EQ(PhyOf(&port).base, base + ConfigAddress(0, 0xFE, 0x1F, 7, 0));
    });
}

}  // namespace
