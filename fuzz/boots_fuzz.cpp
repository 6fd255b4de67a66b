// A boot sequence on the platform model: fuzz bytes change the bundled
// default platform (presence, identities, ratios, capabilities, cabling,
// calibration windows, faults with stuck bits on any register of any bus),
// its [registers] overrides and the HostBlock's options, and the boots run
// to their end. Whatever the platform, the boots end in one of their named
// ends within the boot limit, and never with an access the simulator
// refuses. Some cases run on the flat image under emulation too, and both
// engines must boot alike: the same end, boots, traces, blocks and requests.
#include <fuzzer/FuzzedDataProvider.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include "emu/boot_runner.h"
#include "emu/image.h"
#include "fuzz/mutate.h"
#include "sim/model/boots.h"
#include "sim/scenario/bundled.h"
#include "sim/scenario/layout.h"

namespace {

using sim::scenario::FaultDesc;
using sim::scenario::LinkId;

void Port(FuzzedDataProvider& in, sim::scenario::SocketPortDesc& p) {
    p.min_ratio = in.ConsumeIntegralInRange<std::uint8_t>(0, 0x7F);
    p.max_ratio = in.ConsumeIntegralInRange<std::uint8_t>(p.min_ratio, 0x7F);
    p.capabilities = in.ConsumeIntegralInRange<std::uint8_t>(0, 7);
}

// The rules the [platform] parser holds a description to.
bool Valid(const sim::scenario::PlatformDesc& d, std::uint8_t socket0_bus) {
    const unsigned boot = d.boot_socket.value_or(0);
    if (!d.sockets[boot].present || socket0_bus < 2) return false;
    if (d.sockets[0].present && d.sockets[1].present && d.sockets[0].node_id == d.sockets[1].node_id) return false;
    for (const auto& s : d.sockets)
        if (s.device_id == 0 || s.device_id == 0xFFFF) return false;
    for (const FaultDesc& f : d.faults) {
        if ((f.type == FaultDesc::Type::kLinkNeverTrains || f.type == FaultDesc::Type::kLinkNeverReady) &&
            !d.Link(f.link).cabled)
            return false;
        if (f.type == FaultDesc::Type::kStopsAnswering && f.node == boot) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const sim::scenario::Scenario base = *sim::scenario::LoadBundled("platform-default");
    FuzzedDataProvider in(data, size);
    sim::scenario::Scenario s = base;
    sim::scenario::PlatformDesc& d = *s.platform;

    if (in.ConsumeBool()) d.boot_socket = in.ConsumeIntegralInRange<unsigned>(0, 1);
    for (sim::scenario::SocketDesc& sd : d.sockets) {
        if (!in.ConsumeBool()) continue;
        sd.present = in.ConsumeIntegralInRange<int>(0, 3) != 0;
        sd.device_id = in.PickValueInArray<std::uint16_t>({0x2C40, 0x2C41, 0x2C70, 0x2C00, 0x1234});
        sd.revision = in.ConsumeIntegral<std::uint8_t>();
        sd.node_id = in.ConsumeIntegralInRange<std::uint8_t>(0, 63);
        sd.warm_reset_seed = in.ConsumeIntegral<std::uint8_t>();
        for (auto& p : sd.ports) Port(in, p);
    }
    if (in.ConsumeBool()) {
        d.hub.device_id = in.ConsumeIntegral<std::uint16_t>();
        d.hub.revision = in.PickValueInArray<std::uint8_t>({0x10, 0x11, 0x12, 0x13, 0x14, 0x00});
        d.hub.strap_speed = in.ConsumeIntegralInRange<std::uint8_t>(1, 3);
        d.hub.node_id = in.ConsumeIntegralInRange<std::uint8_t>(0, 63);
        for (auto& c : d.hub.port_capabilities) c = in.ConsumeIntegralInRange<std::uint8_t>(0, 7);
    }
    for (unsigned i = 0; i < sim::scenario::kLinkCount; ++i) {
        sim::scenario::LinkDesc& l = d.links[i];
        const auto ends = sim::scenario::LinkEnds(static_cast<LinkId>(i));
        const bool possible =
            d.sockets[ends[0].node].present && (ends[1].node == sim::scenario::kHub || d.sockets[ends[1].node].present);
        l.cabled = possible && in.ConsumeIntegralInRange<int>(0, 3) != 0;
        if (in.ConsumeBool() && i != static_cast<unsigned>(LinkId::kSocket0Socket1)) {
            l.window_low = in.ConsumeIntegral<std::uint8_t>();
            l.window_high = in.ConsumeIntegralInRange<std::uint8_t>(l.window_low, 0xFF);
            l.edge_error_a = in.ConsumeIntegral<std::uint32_t>();
            l.edge_error_b = in.ConsumeIntegral<std::uint32_t>();
        }
    }
    const unsigned faults = in.ConsumeIntegralInRange<unsigned>(0, 3);
    for (unsigned i = 0; i < faults; ++i) {
        FaultDesc f;
        f.type = static_cast<FaultDesc::Type>(in.ConsumeIntegralInRange<int>(0, 3));
        f.link = static_cast<LinkId>(in.ConsumeIntegralInRange<unsigned>(0, sim::scenario::kLinkCount - 1));
        f.node = in.ConsumeIntegralInRange<unsigned>(0, 2);
        f.after_boot = in.ConsumeIntegralInRange<unsigned>(1, 6);
        if (in.ConsumeBool()) {
            f.reg.bus = in.PickValueInArray<std::uint8_t>({0, 0xFF, 0xFE});
            f.reg.dev = in.PickValueInArray<std::uint8_t>({0, 2, 13, 16, 17, 20});
        } else {  // anywhere
            f.reg.bus = in.ConsumeIntegral<std::uint8_t>();
            f.reg.dev = in.ConsumeIntegralInRange<std::uint8_t>(0, 31);
        }
        f.reg.fn = in.ConsumeIntegralInRange<std::uint8_t>(0, 7);
        f.reg.off = static_cast<std::uint16_t>(in.ConsumeIntegralInRange<unsigned>(0, 0x3FF) * 4);
        f.bit = in.ConsumeIntegralInRange<std::uint8_t>(0, 31);
        f.value = in.ConsumeBool();
        d.faults.push_back(f);
    }
    // Options of the block (not its address or configBase).
    const unsigned edits = in.ConsumeIntegralInRange<unsigned>(0, 16);
    for (unsigned i = 0; i < edits; ++i) {
        const auto off = in.ConsumeIntegralInRange<std::size_t>(4, sim::core::kHostBlockSize - 1);
        s.host_block[off] = in.ConsumeIntegral<std::uint8_t>();
    }
    // [registers] overrides over the model's registers.
    const unsigned overrides = in.ConsumeIntegralInRange<unsigned>(0, 8);
    for (unsigned i = 0; i < overrides && in.remaining_bytes() > 0; ++i) {
        fuzzing::Key k = fuzzing::AnyRegister(in);
        if (in.ConsumeBool())
            k = in.PickValueInArray<fuzzing::Key>({fuzzing::Key{0, 20, 0, 0}, fuzzing::Key{0, 20, 1, 0xA0},
                                                   fuzzing::Key{0xFF, 2, 1, 0x6C}, fuzzing::Key{0xFF, 2, 1, 0x9C},
                                                   fuzzing::Key{0, 13, 0, 0x860}, fuzzing::Key{0xFE, 0, 0, 0}});
        fuzzing::SetRegister(s, k, in.ConsumeIntegral<std::uint32_t>());
    }
    const bool both_engines = in.ConsumeIntegralInRange<int>(0, 3) == 0;
    if (!Valid(d, s.host_block[4]) || sim::scenario::CheckLayout(s, s.cpu)) return -1;

    const sim::model::BootLog log = sim::model::RunBoots(s, {6});
    if (both_engines) {
        static const emu::Image image = emu::BuiltImage();
        const sim::model::BootLog emulated = sim::model::RunBoots(s, {6, emu::ImageBootRunner(image)});
        if (emulated.end != log.end || emulated.boots.size() != log.boots.size()) {
            std::fprintf(stderr, "finding: the engines boot differently: host %zu boots, image %zu (%s)\n",
                         log.boots.size(), emulated.boots.size(), emulated.detail.c_str());
            std::abort();
        }
        for (std::size_t b = 0; b < log.boots.size(); ++b) {
            if (log.boots[b].run.events != emulated.boots[b].run.events ||
                log.boots[b].run.block != emulated.boots[b].run.block ||
                log.boots[b].run.how != emulated.boots[b].run.how) {
                std::fprintf(stderr, "finding: boot %zu differs between the engines\n", b + 1);
                std::abort();
            }
            const auto& h = log.boots[b].requests;
            const auto& m = emulated.boots[b].requests;
            const auto same = [](const sim::model::RaisedRequest& x, const sim::model::RaisedRequest& y) {
                return x.kind == y.kind && x.status == y.status && x.status_event == y.status_event;
            };
            if (!std::equal(h.begin(), h.end(), m.begin(), m.end(), same)) {
                std::fprintf(stderr, "finding: the engines list different requests in boot %zu\n", b + 1);
                std::abort();
            }
        }
    }
    if (log.end == sim::model::BootsEnd::kFault) {
        std::fprintf(stderr, "finding: boot %zu was stopped: %s\n", log.boots.size(), log.detail.c_str());
        std::abort();
    }
    if (log.boots.empty() || log.boots.size() > 6) std::abort();
    return 0;
}
