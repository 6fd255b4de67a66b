#include "sim/scenario/host_block_fields.h"

#include <cstddef>

#include "common/host_block.h"

namespace sim::scenario {

const char* const kGroupNames[3] = {"socket0", "socket1", "hub"};

namespace {

std::vector<HostBlockField> BuildFields() {
    std::vector<HostBlockField> f;
    auto add = [&](std::string name, std::size_t offset, std::uint32_t width, bool option = true) {
        f.push_back({std::move(name), static_cast<std::uint32_t>(offset), width, option});
    };
#define TOP(field) add(#field, offsetof(HostBlock, field), sizeof(HostBlock::field))
    TOP(configBase);
    TOP(socket0Bus);
    TOP(coherenceMode);
    TOP(linkSetupEnable);
    TOP(requestedSpeed);
    TOP(forceRequestedSpeed);
    TOP(hubRouteOptionA);
    TOP(hubPortMaskAll);
    TOP(exitControl);
    TOP(entrySplitProfile);
    TOP(hubRouteOptionB);
    TOP(inactiveHubPortSetup);
    TOP(electricalProfile);
    TOP(hubPhyAltMode);
#undef TOP
    for (int g = 0; g < 3; ++g) {
        const std::size_t group = offsetof(HostBlock, groups) + g * sizeof(OptionGroup);
        const std::string gname = kGroupNames[g];
        for (int p = 0; p < 2; ++p) {
            const std::size_t port = group + p * sizeof(LinkOptions);
            const std::string pname = gname + ".port" + std::to_string(p) + ".";
#define PORT(field) add(pname + #field, port + offsetof(LinkOptions, field), 1)
            PORT(linkFeatureEnable);
            PORT(linkCtlOverride0);
            PORT(linkCtlValue0);
            PORT(linkCtlOverride1);
            PORT(linkCtlValue1);
            PORT(cap0Tune);
            PORT(cap0FieldHigh);
            PORT(cap0FieldLow);
            PORT(cap0Enable);
            PORT(cap2Enable);
            PORT(hubParamsBypass);
            PORT(hubParamsProfile);
            PORT(hubPortTuneEnable);
            PORT(hubPortTuneHigh);
            PORT(hubPortTuneLow);
#undef PORT
            for (int s = 0; s < 3; ++s) {
                const std::size_t speed = port + offsetof(LinkOptions, speed) + s * sizeof(SpeedSettings);
                const std::string sname = pname + "speed" + std::to_string(s + 1) + ".";
                add(sname + "windowEnable", speed + offsetof(SpeedSettings, windowEnable), 1);
                add(sname + "windowValue", speed + offsetof(SpeedSettings, windowValue), 4);
                add(sname + "overrideA", speed + offsetof(SpeedSettings, overrideA), 6);
                add(sname + "overrideB", speed + offsetof(SpeedSettings, overrideB), 6);
                add(sname + "overrideC", speed + offsetof(SpeedSettings, overrideC), 6);
            }
        }
        const std::size_t node = group + offsetof(OptionGroup, node);
        if (g < 2) {
            add(gname + ".slot0Enable", node + offsetof(NodeOptions, slot0Enable), 1);
            add(gname + ".slot0Port", node + offsetof(NodeOptions, slot0Port), 1);
            add(gname + ".slot1Enable", node + offsetof(NodeOptions, slot1Enable), 1);
            add(gname + ".slot1Port", node + offsetof(NodeOptions, slot1Port), 1);
        } else {
            add(gname + ".hubEarlyFixes", node + offsetof(NodeOptions, hubEarlyFixes), 1);
        }
    }
    add("useOwnPort", offsetof(HostBlock, useOwnPort), 1);
    add("progressPort", offsetof(HostBlock, progressPort), 2);
    add("ResetRequest", offsetof(HostBlock, ResetRequest), 4, false);
    add("resetKind", offsetof(HostBlock, resetKind), 1, false);
    add("targetSpeed", offsetof(HostBlock, targetSpeed), 1, false);
    add("currentSpeed", offsetof(HostBlock, currentSpeed), 1, false);
    return f;
}

}  // namespace

const std::vector<HostBlockField>& HostBlockFields() {
    static const std::vector<HostBlockField> fields = BuildFields();
    return fields;
}

const HostBlockField* FindHostBlockField(const std::string& name) {
    for (const HostBlockField& f : HostBlockFields()) {
        if (f.name == name) return &f;
    }
    return nullptr;
}

BlockFieldSpan BlockFieldAt(std::uint32_t offset) {
    for (const HostBlockField& f : HostBlockFields())
        if (offset >= f.offset && offset < f.offset + f.width) return {f.name, f.offset, f.width};
    const std::uint32_t ctx = offsetof(HostBlock, context);
    if (offset < ctx || offset >= ctx + sizeof(TopologyContext)) return {"spare", offset, 1};
    std::uint32_t in = offset - ctx;
    struct Member {
        const char* name;
        std::size_t offset, size;
    };
#define M(type, field) \
    Member { #field, offsetof(type, field), sizeof(type::field) }
    static const Member kContext[] = {M(TopologyContext, reducedTopology), M(TopologyContext, electricalProfile),
                                      M(TopologyContext, selectedSpeed), M(TopologyContext, configBase),
                                      M(TopologyContext, hostBlock)};
    static const Member kNode[] = {M(NodeRecord, marker),     M(NodeRecord, deviceId),  M(NodeRecord, revision),
                                   M(NodeRecord, bus),        M(NodeRecord, nodeIndex), M(NodeRecord, present),
                                   M(NodeRecord, bootSocket), M(NodeRecord, portCount), M(NodeRecord, nodeId),
                                   M(NodeRecord, spare),      M(NodeRecord, context)};
    static const Member kPort[] = {
        M(PortRecord, marker),       M(PortRecord, bus),       M(PortRecord, phyDev),      M(PortRecord, linkDev),
        M(PortRecord, protoDev),     M(PortRecord, baseDev),   M(PortRecord, auxDev),      M(PortRecord, phyFunc),
        M(PortRecord, linkFunc),     M(PortRecord, protoFunc), M(PortRecord, baseFunc),    M(PortRecord, auxFunc),
        M(PortRecord, active),       M(PortRecord, linkReady), M(PortRecord, linkState),   M(PortRecord, portIndex),
        M(PortRecord, owner),        M(PortRecord, peer),      M(PortRecord, rxParam0),    M(PortRecord, rxParam1),
        M(PortRecord, rxParamBytes), M(PortRecord, spare),     M(PortRecord, curRatio),    M(PortRecord, ratioField1),
        M(PortRecord, minRatio),     M(PortRecord, maxRatio),  M(PortRecord, hubPortBit5), M(PortRecord, hubPortBit4),
        M(PortRecord, phyErrors),    M(PortRecord, towardHub)};
#undef M
    // base: the block offset of the record that in counts from.
    auto find = [offset](const auto& members, std::uint32_t at, const std::string& prefix) -> BlockFieldSpan {
        for (const Member& m : members)
            if (at >= m.offset && at < m.offset + m.size)
                return {prefix + m.name, offset - (at - static_cast<std::uint32_t>(m.offset)),
                        static_cast<std::uint32_t>(m.size)};
        return {prefix + "?", offset, 1};
    };
    if (in >= offsetof(TopologyContext, reducedTopology)) return find(kContext, in, "context.");
    const std::uint32_t node = in / sizeof(NodeRecord);
    in %= sizeof(NodeRecord);
    const std::string prefix = std::string("context.") + kGroupNames[node] + ".";
    if (in < offsetof(NodeRecord, ports)) return find(kNode, in, prefix);
    in -= offsetof(NodeRecord, ports);
    return find(kPort, in % sizeof(PortRecord), prefix + "port" + std::to_string(in / sizeof(PortRecord)) + ".");
}

std::string BlockFieldName(std::uint32_t offset) { return BlockFieldAt(offset).name; }

}  // namespace sim::scenario
