// The record layout: the C view of the header matches the C++ one, byte for byte.
#include "common/host_block.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>

#include "sim/scenario/bundled.h"
#include "tests/support/run.h"

extern "C" {
// The array is declared without a bound, so sizeof can't give its length here and the count has to
// come beside it.
extern const std::size_t host_block_c_offsets[];
extern const std::size_t host_block_c_offset_count;
void host_block_c_fill(HostBlock* block);
// The bounds let the range-for over the reset bits compile, and must match the number of
// initialisers on the C side.
extern const unsigned host_block_c_exit_bits[2];
extern const unsigned host_block_c_reset_bits[8];
}

namespace {

TEST(HostBlockLayout, CAndCppAgreeOnEveryOffset) {
    const std::size_t cpp[] = {
        offsetof(HostBlock, configBase),
        offsetof(HostBlock, socket0Bus),
        offsetof(HostBlock, exitControl),
        offsetof(HostBlock, hubPhyAltMode),
        offsetof(HostBlock, groups),
        offsetof(HostBlock, useOwnPort),
        offsetof(HostBlock, progressPort),
        offsetof(HostBlock, context),
        offsetof(HostBlock, ResetRequest),
        offsetof(HostBlock, resetKind),
        offsetof(HostBlock, targetSpeed),
        offsetof(HostBlock, currentSpeed),
        sizeof(HostBlock),
        sizeof(TopologyContext),
        sizeof(NodeRecord),
        sizeof(PortRecord),
        sizeof(LinkOptions),
        sizeof(SpeedSettings),
        sizeof(NodeOptions),
        sizeof(OptionGroup),
        offsetof(PortRecord, peer),
        offsetof(PortRecord, towardHub),
        offsetof(NodeRecord, ports),
        offsetof(TopologyContext, hostBlock),
    };
    const std::size_t expected[] = {0,     4,   11,  16, 17, 0x224, 0x225, 0x267, 0x440, 0x444, 0x449, 0x44A,
                                    0x44B, 473, 154, 68, 84, 23,    9,     177,   23,    67,    18,    469};
    ASSERT_EQ(host_block_c_offset_count, std::size(cpp));
    for (std::size_t i = 0; i < std::size(cpp); ++i) {
        EXPECT_EQ(host_block_c_offsets[i], cpp[i]) << "entry " << i;
        EXPECT_EQ(cpp[i], expected[i]) << "entry " << i;
    }
}

TEST(HostBlockLayout, BlockFilledInCLandsAtTheDocumentedBytes) {
    // Left uninitialised: the C side clears the whole block first, and the zero expected at 0x226
    // depends on that.
    unsigned char bytes[sizeof(HostBlock)];
    host_block_c_fill(reinterpret_cast<HostBlock*>(bytes));
    // Joins the little-endian bytes by hand. The top byte is made unsigned first because 0xE0 <<
    // 24 doesn't fit in an int.
    EXPECT_EQ(bytes[0] | bytes[1] << 8 | bytes[2] << 16 | static_cast<unsigned>(bytes[3]) << 24, 0xE0000000u);
    EXPECT_EQ(bytes[4], 0xFF);
    EXPECT_EQ(bytes[6], 1);
    // group 1, port 1, SpeedSettings 3, overrideB pair 1 value: 17 + 177 + 84 + 15 + 46 + 11 + 3
    EXPECT_EQ(bytes[17 + 177 + 84 + 15 + 46 + 11 + 3], 0x5A);
    // Last byte of groups: 17 + 2 * 177 + 2 * 84 + 8 = 547 = 0x223, right below useOwnPort.
    EXPECT_EQ(bytes[0x223], 1);  // hubEarlyFixes
    EXPECT_EQ(bytes[0x224], 1);
    EXPECT_EQ(bytes[0x225], 0x84);
    EXPECT_EQ(bytes[0x226], 0x00);
}

// A C caller stops a run and reads its results with the header's macros.
TEST(HostBlockMacros, StopARunAndNameItsResultsInC) {
    const unsigned stopAfterLinkLayer = host_block_c_exit_bits[0];
    const unsigned stopAfterSpeed = host_block_c_exit_bits[1];
    const unsigned complete = host_block_c_reset_bits[0];
    const unsigned topologyComplete = host_block_c_reset_bits[2];

    sim::scenario::Scenario s = *sim::scenario::LoadBundled("complete");
    const sim::core::RunResult whole = support::Run(s);
    EXPECT_EQ(support::ProgressCodes(whole).back(), 0xEA);
    EXPECT_EQ(whole.ResetRequest() & (complete | topologyComplete), complete | topologyComplete);

    support::Block(s).exitControl = static_cast<std::uint8_t>(stopAfterSpeed);
    const sim::core::RunResult speed = support::Run(s);
    EXPECT_EQ(support::StatusWrites(speed).back() >> 16 & 0xFF, 0xEBu);
    EXPECT_EQ(speed.ResetRequest() & complete, 0u);

    support::Block(s).exitControl = static_cast<std::uint8_t>(stopAfterLinkLayer);
    EXPECT_EQ(support::ProgressCodes(support::Run(s)).back(), 0xEC);

    // Each ResetRequest macro is its own bits.
    unsigned seen = 0;
    for (const unsigned bits : host_block_c_reset_bits) {
        EXPECT_NE(bits, 0u);
        EXPECT_EQ(seen & bits, 0u) << std::hex << bits;
        seen |= bits;
    }
}

}  // namespace
