#include "sim/reports/host_block_dump.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <string>

#include "common/host_block.h"
#include "sim/core/post_codes.h"
#include "sim/scenario/host_block_fields.h"
#include "sim/scenario/notation.h"
#include "sim/scenario/platform_desc.h"

namespace sim::reports {
namespace {

std::uint64_t Le(const core::HostBlockBytes& b, std::uint32_t offset, std::uint32_t width) {
    std::uint64_t v = 0;
    for (std::uint32_t i = 0; i < width; ++i) v |= static_cast<std::uint64_t>(b[offset + i]) << (8 * i);
    return v;
}

std::string FieldValue(const core::HostBlockBytes& b, const scenario::HostBlockField& f) {
    if (f.width == 6) {  // three [enable, value] override pairs
        return scenario::Format("[%u, 0x%02x] [%u, 0x%02x] [%u, 0x%02x]", b[f.offset], b[f.offset + 1], b[f.offset + 2],
                                b[f.offset + 3], b[f.offset + 4], b[f.offset + 5]);
    }
    return scenario::Format("0x%0*llx", static_cast<int>(f.width * 2),
                            static_cast<unsigned long long>(Le(b, f.offset, f.width)));
}

// A slot pair in lspci's notation, on the port's bus.
std::string Slot(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn) {
    if (dev == 0xFF && fn == 0xFF) return "none";
    return scenario::Bdf(bus, dev, fn);
}

// Records hold addresses once the module has run; before that, offsets in the block.
std::string Place(std::uint32_t host_block, std::uint32_t offset) {
    return host_block != 0 ? scenario::Format("address 0x%08x", host_block + offset)
                           : scenario::Format("offset 0x%03x", offset);
}

void WritePort(std::ostream& out, const PortRecord& p, const std::string& place) {
    out << "      " << place
        << scenario::Format(" marker 0x%08x bus 0x%02x portIndex %u\n", p.marker, p.bus, p.portIndex);
    out << "      phy " << Slot(p.bus, p.phyDev, p.phyFunc) << " link " << Slot(p.bus, p.linkDev, p.linkFunc)
        << " proto " << Slot(p.bus, p.protoDev, p.protoFunc) << " base " << Slot(p.bus, p.baseDev, p.baseFunc)
        << " aux " << Slot(p.bus, p.auxDev, p.auxFunc) << "\n";
    out << scenario::Format("      active %u linkReady %u linkState %u towardHub %u owner 0x%08x peer 0x%08x\n",
                            p.active, p.linkReady, p.linkState, p.towardHub, p.owner, p.peer);
    out << scenario::Format("      rxParam0 0x%08x rxParam1 0x%08x rxParamBytes", p.rxParam0, p.rxParam1);
    for (std::uint8_t byte : p.rxParamBytes) out << scenario::Format(" %02x", byte);
    out << "\n";
    out << scenario::Format(
        "      curRatio %u ratioField1 %u minRatio %u maxRatio %u hubPortBit5 %u hubPortBit4 %u phyErrors 0x%04x\n",
        p.curRatio, p.ratioField1, p.minRatio, p.maxRatio, p.hubPortBit5, p.hubPortBit4, p.phyErrors);
}

}  // namespace

std::string BlockFieldText(const core::HostBlockBytes& b, const scenario::BlockFieldSpan& f) {
    const std::string leaf = f.name.substr(f.name.rfind('.') + 1);
    // The counts, flags and ratios decode prints in decimal; everything else in hex of the field's width.
    static const char* const kDecimal[] = {"reducedTopology", "electricalProfile", "selectedSpeed", "nodeIndex",
                                           "present",         "bootSocket",        "portCount",     "portIndex",
                                           "active",          "linkReady",         "linkState",     "towardHub",
                                           "curRatio",        "ratioField1",       "minRatio",      "maxRatio",
                                           "hubPortBit5",     "hubPortBit4",       "resetKind"};
    if (f.name == "targetSpeed" || f.name == "currentSpeed") return core::LinkSpeedText(b[f.offset]);
    if (std::find(std::begin(kDecimal), std::end(kDecimal), leaf) != std::end(kDecimal))
        return scenario::Format("%llu", static_cast<unsigned long long>(Le(b, f.offset, f.size)));
    if (const scenario::HostBlockField* field = scenario::FindHostBlockField(f.name)) return FieldValue(b, *field);
    if (leaf == "rxParamBytes" || f.size > 4) {
        std::string bytes;
        for (std::uint32_t i = 0; i < f.size; ++i)
            bytes += scenario::Format(i == 0 ? "%02x" : " %02x", b[f.offset + i]);
        return bytes;
    }
    return scenario::Format("0x%0*llx", static_cast<int>(f.size * 2),
                            static_cast<unsigned long long>(Le(b, f.offset, f.size)));
}

void WriteHostBlockDump(std::ostream& out, const core::HostBlockBytes& block) {
    out << "options:\n";
    for (const scenario::HostBlockField& f : scenario::HostBlockFields())
        if (f.is_option)
            out << scenario::Format("  0x%03x ", f.offset) << f.name << " = " << FieldValue(block, f) << "\n";

    HostBlock host;
    static_assert(sizeof(HostBlock) == core::kHostBlockSize);
    std::memcpy(&host, block.data(), sizeof host);
    const TopologyContext& ctx = host.context;
    out << scenario::Format("context (at 0x%03x):\n", LINKINIT_CONTEXT_OFFSET);
    out << scenario::Format(
        "  reducedTopology %u electricalProfile %u selectedSpeed %u configBase 0x%08x hostBlock 0x%08x\n",
        ctx.reducedTopology, ctx.electricalProfile, ctx.selectedSpeed, ctx.configBase, ctx.hostBlock);
    for (unsigned n = 0; n < 3; ++n) {
        const NodeRecord& node = ctx.nodes[n];
        const std::uint32_t node_offset = LINKINIT_CONTEXT_OFFSET + n * static_cast<std::uint32_t>(sizeof(NodeRecord));
        out << "  node " << n << " (" << scenario::NodeName(n) << "):\n";
        out << "    " << Place(ctx.hostBlock, node_offset)
            << scenario::Format(" marker 0x%08x deviceId 0x%04x revision 0x%02x bus 0x%02x nodeIndex %u\n", node.marker,
                                node.deviceId, node.revision, node.bus, node.nodeIndex);
        out << scenario::Format("    present %u bootSocket %u portCount %u nodeId 0x%02x context 0x%08x\n",
                                node.present, node.bootSocket, node.portCount, node.nodeId, node.context);
        for (unsigned p = 0; p < 2; ++p) {
            out << "    port " << p << ":\n";
            WritePort(out, node.ports[p],
                      Place(ctx.hostBlock, node_offset + static_cast<std::uint32_t>(offsetof(NodeRecord, ports) +
                                                                                    p * sizeof(PortRecord))));
        }
    }

    out << "results:\n";
    out << scenario::Format("  ResetRequest = 0x%08x\n", host.ResetRequest);
    for (unsigned bit = 0; bit < 32; ++bit) {
        if ((host.ResetRequest >> bit & 1) == 0) continue;
        const std::string m = core::ResetRequestBitMeaning(bit);
        out << scenario::Format("    bit %u: ", bit) << (m.empty() ? "(never set by the module)" : m) << "\n";
    }
    out << scenario::Format("  resetKind = %u: ", host.resetKind) << core::ResetKindMeaning(host.resetKind) << "\n";
    out << "  targetSpeed = " << core::LinkSpeedText(host.targetSpeed) << "\n";
    out << "  currentSpeed = " << core::LinkSpeedText(host.currentSpeed) << "\n";
}

}  // namespace sim::reports
