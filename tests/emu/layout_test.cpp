// One layout check for both engines: every layout the scenario loader accepts
// runs on the host build and on the image alike, with the same trace and
// block; what either engine could not hold the same way is refused.
#include "sim/scenario/layout.h"

#include <gtest/gtest.h>

#include <cstdio>

#include "emu/image_engine.h"
#include "sim/core/host_engine.h"
#include "sim/model/make_platform.h"
#include "sim/scenario/bundled.h"
#include "tests/emu/compare.h"

namespace {

TEST(Layout, WhatTheLoaderAcceptsBothEnginesRunAlike) {
    const sim::scenario::Scenario base = *sim::scenario::LoadBundled("default");
    const std::uint32_t flash = sim::scenario::FlashBase(), table = sim::scenario::TableAddress();
    const std::uint32_t configs[] = {0xE0000000, 0xE0000002, 0xE0000004, 0xE0000800,        0x00200000,
                                     0xF0000000, 0xF8000000, 0x00000000, flash - 0x10000000};
    const std::uint32_t blocks[] = {0x0,        0xF000,     0x10000,    table, table + 0x1000,
                                    0x00100FF0, 0x00200000, 0x10200000, flash, 0x00300000};
    const std::uint32_t apics[] = {0xFEE00900, table | 0x900, 0x00100900, 0xE0100900, 0x00201900};
    unsigned accepted = 0, refused = 0;
    for (std::uint32_t config : configs) {
        for (std::uint32_t block : blocks) {
            for (std::uint32_t apic : apics) {
                sim::scenario::Scenario s = base;
                s.SetField("configBase", config);
                s.host_block_address = block;
                s.cpu.apic_base_msr = apic;
                char what[96];
                std::snprintf(what, sizeof what, "configBase 0x%x, block 0x%x, apic base 0x%x", config, block, apic);
                if (const auto problem = sim::scenario::CheckLayout(s, s.cpu)) {
                    ++refused;
                    EXPECT_FALSE(problem->key.empty() || problem->reason.empty()) << what;
                    continue;
                }
                ++accepted;
                sim::core::RunResult host;
                emu::ImageRun image;
                ASSERT_NO_THROW(host = sim::model::RunHostEngine(s)) << what;
                ASSERT_NO_THROW(image = emu::RunImageEngine(emutest::TheImage(), s)) << what;
                EXPECT_NE(host.how, sim::core::EndHow::kFault) << what << ": " << host.fault;
                EXPECT_NE(image.result.how, sim::core::EndHow::kFault) << what << ": " << image.result.fault;
                EXPECT_EQ(emutest::FirstDifference(host, image.result), "") << what;
            }
        }
    }
    EXPECT_GT(accepted, 20u);
    EXPECT_GT(refused, 100u);
}

TEST(Layout, TheLoaderNamesTheKeyThatPlacesTheRegion) {
    struct Case {
        std::string toml;
        std::string message;
    } const cases[] = {
        {"[host_block]\nconfigBase = 0xE0000001\n",
         "test.toml:2: host_block.configBase: configBase 0xe0000001 is not a multiple of 4"},
        // configBase given only by the block's hex: the message names the hex.
        {"[host_block]\nhex = \"0300e0e0" + std::string(0x44B * 2 - 8, '0') + "\"\n",
         "test.toml:2: host_block.configBase: configBase 0xe0e00003 is not a multiple of 4"},
        {"[host_block]\nconfigBase = 0xE0000000\naddress = 0xE0000000\n",
         "test.toml:3: host_block.address: the HostBlock (0xe0000000 to 0xe000044a) would share memory pages with the "
         "configuration window"},
        {"[cpu]\napic_base_msr = 0xFFFC0900\n[host_block]\nconfigBase = 0xE0000000\n",
         "test.toml:2: cpu.apic_base_msr: the interrupt controller page (0xfffc0000 to 0xfffc0fff) would share memory "
         "pages with the boot flash"},
    };
    for (const Case& c : cases) {
        try {
            sim::scenario::ParseScenario(c.toml, "test.toml");
            ADD_FAILURE() << "accepted: " << c.toml;
        } catch (const sim::scenario::ScenarioError& e) {
            EXPECT_EQ(std::string(e.what()).rfind(c.message, 0), 0u) << e.what();
        }
    }
}

}  // namespace
