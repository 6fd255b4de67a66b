// The register catalogue, row by row: widths, fields, bytes and names.
#include "regs/catalog.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <set>
#include <string>
#include <tuple>

#include "sim/model/make_platform.h"
#include "sim/scenario/bundled.h"

namespace {

using linkinit::regs::FieldInfo;
using linkinit::regs::FindRegister;
using linkinit::regs::kCatalog;
using linkinit::regs::kCatalogSize;
using linkinit::regs::RegisterInfo;

// Gives the failure messages one form for a row. A text longer than the buffer is cut short, not
// overrun.
std::string Where(const RegisterInfo& r) {
    char text[96];
    std::snprintf(text, sizeof text, "%s (%s, D%u:F%u offset 0x%X)", r.name, r.function, r.dev, r.fn, r.offset);
    return text;
}

// The register's name without the "[port]" of a per-port copy.
std::string BaseName(const RegisterInfo& r) {
    // A name without a bracket stays whole, because find then returns npos and substr takes
    // everything. HubPortEntryControl[1] becomes HubPortEntryControl.
    const std::string name = r.name;
    return name.substr(0, name.find('['));
}

TEST(RegisterCatalog, EveryRowHasAWidthAndAPlaceInItsFunction) {
    ASSERT_GT(kCatalogSize, 0u);
    for (const RegisterInfo& r : kCatalog) {
        SCOPED_TRACE(Where(r));
        EXPECT_TRUE(r.width == 8 || r.width == 16 || r.width == 32 || r.width == 64);
        // The end is exclusive, so a 32-bit register at 0xFFC, ending at 0x1000, still fits.
        EXPECT_LE(r.offset + r.width / 8, 0x1000) << "beyond the 4 KiB of a function";
        // A 64-bit row needs only 4-byte alignment, since a 64-bit access is made as two dwords;
        // narrower rows must be aligned to their own size.
        EXPECT_EQ(r.offset % (r.width >= 32 ? 4 : r.width / 8), 0) << "not aligned to its width";
        EXPECT_LT(r.dev, 32);
        EXPECT_LT(r.fn, 8);
        EXPECT_NE(std::string(r.function), "");
        EXPECT_NE(std::string(r.name), "");
        // The list has one entry more than fieldCount, with a null name as its end mark. A row
        // without fields still needs a list holding that mark, because entry 0 is read here.
        EXPECT_EQ(r.fields[r.fieldCount].name, nullptr) << "the field list ends after fieldCount fields";
    }
}

TEST(RegisterCatalog, FieldsLieWithinTheWidthFromHighBitsToLowWithoutOverlapping) {
    for (const RegisterInfo& r : kCatalog) {
        SCOPED_TRACE(Where(r));
        std::set<std::string> names;
        for (unsigned i = 0; i < r.fieldCount; ++i) {
            const FieldInfo& f = r.fields[i];
            SCOPED_TRACE(f.name);
            EXPECT_LE(f.low, f.high);
            EXPECT_LT(f.high, r.width);
            EXPECT_TRUE(names.insert(f.name).second) << "two fields of one name";
            if (i > 0) {
                EXPECT_LT(f.high, r.fields[i - 1].low) << "overlaps or follows out of order the field before";
            }
        }
    }
}

// Each row claims its bytes one by one, so a 64-bit row at 0x80 claims 0x80 to 0x87. This is what
// makes the answer of FindRegister for a byte unambiguous.
TEST(RegisterCatalog, NoTwoRowsShareBytesOfOneFunction) {
    std::map<std::tuple<unsigned, unsigned, unsigned>, const RegisterInfo*> owner;
    for (const RegisterInfo& r : kCatalog) {
        for (unsigned b = r.offset; b < r.offset + r.width / 8u; ++b) {
            // emplace keeps the earlier entry when the key exists, so it->second is the row that
            // claimed the byte first and the message can name both.
            const auto [it, fresh] = owner.emplace(std::make_tuple(r.dev, r.fn, b), &r);
            EXPECT_TRUE(fresh) << Where(r) << " and " << Where(*it->second) << " share byte 0x" << std::hex << b;
        }
    }
}

// Field lists are compared by address, not by content. Two registers with the same layout
// therefore need separate lists, or they would count as one register with two names.
TEST(RegisterCatalog, OneNamePerRegisterAndOneRegisterPerName) {
    // A register's rows (one per function instance, one per port copy) share its field list.
    std::map<std::string, const FieldInfo*> byName;
    // The reverse map is needed as well: byName alone would not notice two names that point to one
    // list.
    std::map<const FieldInfo*, std::string> byDefinition;
    std::set<std::tuple<std::string, unsigned, unsigned>> rows;
    for (const RegisterInfo& r : kCatalog) {
        SCOPED_TRACE(Where(r));
        const auto name = byName.emplace(BaseName(r), r.fields);
        EXPECT_EQ(name.first->second, r.fields) << "the name stands for two registers";
        const auto definition = byDefinition.emplace(r.fields, BaseName(r));
        EXPECT_EQ(definition.first->second, BaseName(r)) << "the register has two names";
        // The full name is used here, port included, so the port copies of a register in one
        // function do not count as repeats.
        EXPECT_TRUE(rows.emplace(r.name, r.dev, r.fn).second) << "one register twice in one function";
    }
}

TEST(RegisterCatalog, FindRegisterNamesTheRegisterHoldingAByte) {
    struct Case {
        uint8_t dev, fn;
        uint16_t offset;
        const char* name;  // nullptr: no register there
    };
    const Case cases[] = {
        {20, 1, 0x9C, "StatusRegister"},
        {20, 1, 0x9F, "StatusRegister"},
        {20, 1, 0xA4, nullptr},
        {2, 1, 0x6C, "PhyControl"},
        {13, 0, 0x82C, "PhyControl"},
        {13, 1, 0x82E, "PhyControl"},
        {2, 1, 0x82C, nullptr},
        {16, 1, 0x84, "HubRouteTable"},  // the high half of a 64-bit register
        {16, 1, 0xB4, "HubPortEntryControl[1]"},
        {20, 2, 0x284, "HubPortMaskA[1]"},
        {16, 0, 0x83, "LinkParam82"},
        {13, 7, 0x30E, "HubNodeMaskGate"},
        {31, 7, 0, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "D" << +c.dev << ":F" << +c.fn << " 0x" << std::hex << c.offset);
        const RegisterInfo* r = FindRegister(c.dev, c.fn, c.offset);
        if (c.name == nullptr) {
            EXPECT_EQ(r, nullptr);
        } else {
            ASSERT_NE(r, nullptr);
            EXPECT_STREQ(r->name, c.name);
        }
    }
    static_assert(FindRegister(20, 1, 0x9C)->offset == 0x9C, "usable in constant expressions");
}

// The catalogue names every register the module reaches: each configuration
// access of every bundled scenario falls within the bytes of one row.
TEST(RegisterCatalog, HoldsEveryRegisterTheBundledScenariosReach) {
    for (const sim::scenario::BundledScenario& b : sim::scenario::BundledScenarios()) {
        SCOPED_TRACE(b.name);
        const sim::core::RunResult run = sim::model::RunHostEngine(*sim::scenario::LoadBundled(b.name));
        for (const sim::core::Event& e : run.events) {
            if (e.kind != sim::core::EventKind::kCfg) continue;
            const RegisterInfo* r = FindRegister(e.dev, e.fn, e.off);
            ASSERT_NE(r, nullptr) << "bus " << +e.bus << " D" << +e.dev << ":F" << +e.fn << " offset 0x" << std::hex
                                  << e.off;
            EXPECT_LE(e.off + e.width / 8u, r->offset + r->width / 8u) << Where(*r) << " is narrower than the access";
        }
    }
}

}  // namespace
