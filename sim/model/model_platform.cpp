#include "sim/model/model_platform.h"

#include <set>
#include <sstream>
#include <tuple>

#include "sim/scenario/notation.h"

namespace sim::model {
namespace {

constexpr std::uint16_t kVendorId = 0x1E1E;  // the board maker's vendor id in every modelled function
constexpr std::uint32_t kClassBridge = 0x06000000;

// Status register fields the model recomputes.
constexpr std::uint32_t kLinkStatusMask = 0x04000001;  // bit 26 ready, bit 0 up
constexpr std::uint32_t kLinkStateMask = 0x00007700;   // bits 14:12 capabilities, bits 10:8 state
constexpr std::uint32_t kTowardHubBit = 1u << 31;
constexpr std::uint32_t kHubTopologyMask = 0x01000C00;
constexpr std::uint32_t kHubNodeIdMask = 0x003F0000;
constexpr std::uint32_t kHubTowardBootBit = 1u << 28;

// Link states in bits 10:8 of the link state register.
constexpr std::uint32_t kStateDown = 0;
constexpr std::uint32_t kStateUp = 3;
constexpr std::uint32_t kStateReady = 7;

// The calibration status the hub reports in bits 31:24 of phy 0x860.
constexpr std::uint8_t kCalPass = 0x40;
constexpr std::uint8_t kCalAbove = 0x50;  // just above the window
constexpr std::uint8_t kCalBelow = 0x30;  // just below the window
constexpr std::uint8_t kCalFail = 0x20;
constexpr std::uint32_t kCalFailErrors = 0x0000FFFF;

// "socket0 port 1", appended to out (a link's why, which keeps its room from one boot to the next).
std::string& AppendEndName(std::string& out, const scenario::LinkEnd& e) {
    return out.append(scenario::NodeName(e.node)).append(" port ").append(std::to_string(e.port));
}
std::string EndName(const scenario::LinkEnd& e) {
    std::string name;
    return AppendEndName(name, e);
}

}  // namespace

std::uint8_t RatioOfSpeed(std::uint8_t speed) {
    switch (speed) {
        case 1:
            return 18;
        case 2:
            return 22;
        case 3:
            return 24;
        default:
            return 0;
    }
}

ModelPlatform::ModelPlatform(const scenario::Scenario& scenario)
    : ModelPlatform(scenario, scenario.platform ? *scenario.platform
                                                : throw scenario::ScenarioError(
                                                      scenario.source + ": the scenario has no [platform] table")) {}

ModelPlatform::ModelPlatform(const scenario::Scenario& scenario, scenario::PlatformDesc desc)
    : dwords_(scenario.dwords),
      socket0_bus_(scenario.host_block[4]),
      apic_base_msr_(scenario.cpu.apic_base_msr),
      desc_(std::move(desc)),
      file_(scenario, {}) {  // the dwords are applied after the derived values
    // An id the scenario gives names the boot socket already (the loader holds the two to one socket).
    if (desc_.boot_socket && scenario.cpu.apic_id_line == 0) {
        core::CpuState& cpu = file_.Cpu();
        cpu.apic_id_register = static_cast<std::uint32_t>((*desc_.boot_socket << cpu.topology_shift) & 0xFF) << 24;
    }
    for (unsigned s = 0; s < 2; ++s) {
        if (!desc_.sockets[s].present) continue;
        const std::uint8_t bus = SocketBus(s);
        file_.Poke32(bus, 0, 0, 0xC0, desc_.sockets[s].warm_reset_seed);
    }
    const std::uint32_t strap = static_cast<std::uint32_t>(desc_.hub.strap_speed - 1) & 3;
    file_.Poke32(0, 20, 2, kStrapRegister, strap);
    for (const scenario::FaultDesc& f : desc_.faults)
        stuck_bits_ = stuck_bits_ || f.type == scenario::FaultDesc::Type::kStuckBit;
    for (const core::InitialDword& d : dwords_) file_.Poke32(d.bus, d.dev, d.fn, d.off, d.value);
    Recompute();
}

std::uint8_t ModelPlatform::SocketBus(unsigned socket) const {
    return static_cast<std::uint8_t>(socket0_bus_ - socket);
}

bool ModelPlatform::Answering(unsigned node) const {
    if (node < 2 && !desc_.sockets[node].present) return false;
    for (const scenario::FaultDesc& f : desc_.faults)
        if (f.type == scenario::FaultDesc::Type::kStopsAnswering && f.node == node && boot_ > f.after_boot)
            return false;
    return true;
}

int ModelPlatform::NodeOfBus(std::uint8_t bus) const {
    if (bus == 0) return scenario::kHub;
    if (bus == SocketBus(0)) return scenario::kSocket0;
    if (bus == SocketBus(1)) return scenario::kSocket1;
    return -1;
}

ModelPlatform::Function ModelPlatform::Phy(const scenario::LinkEnd& e) const {
    if (e.node == scenario::kHub) return {0, 13, static_cast<std::uint8_t>(e.port)};
    return {SocketBus(e.node), 2, static_cast<std::uint8_t>(e.port == 0 ? 1 : 5)};
}

ModelPlatform::Function ModelPlatform::LinkFn(const scenario::LinkEnd& e) const {
    if (e.node == scenario::kHub) return {0, static_cast<std::uint8_t>(e.port == 0 ? 16 : 17), 0};
    return {SocketBus(e.node), 2, static_cast<std::uint8_t>(e.port == 0 ? 0 : 4)};
}

std::uint8_t ModelPlatform::SpeedInForce() const {
    // The straps are the board's: a hub that stops answering reads all ones, but they still select the speed.
    const std::uint32_t strap = ApplyStuck(0, 20, 2, kStrapRegister, file_.Peek32(0, 20, 2, kStrapRegister)) & 3;
    return strap == 3 ? 0 : static_cast<std::uint8_t>(strap + 1);
}

const scenario::FaultDesc* ModelPlatform::LinkFault(scenario::LinkId id, scenario::FaultDesc::Type type) const {
    for (const scenario::FaultDesc& f : desc_.faults)
        if (f.type == type && f.link == id) return &f;
    return nullptr;
}

std::uint32_t ModelPlatform::ApplyStuck(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                                        std::uint32_t dword) const {
    for (const scenario::FaultDesc& f : desc_.faults) {
        if (f.type != scenario::FaultDesc::Type::kStuckBit) continue;
        if (f.reg.bus != bus || f.reg.dev != dev || f.reg.fn != fn || f.reg.off != off) continue;
        if (f.value)
            dword |= 1u << f.bit;
        else
            dword &= ~(1u << f.bit);
    }
    return dword;
}

// The hub's calibration status follows the setting its peer socket port
// holds in phy 0x9C bits 23:16, at the moment of the read.
std::uint32_t ModelPlatform::Dynamic(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                                     std::uint32_t stored) const {
    if (bus != 0 || dev != 13 || fn > 1 || (off != 0x860 && off != 0xA10 && off != 0xA14)) return stored;
    const scenario::LinkId id = fn == 0 ? scenario::LinkId::kSocket0Hub : scenario::LinkId::kSocket1Hub;
    const LinkState& link = links_[static_cast<unsigned>(id)];
    std::uint8_t status = 0;
    std::uint32_t error_a = 0, error_b = 0;
    if (link.up) {
        const scenario::LinkDesc& d = desc_.Link(id);
        const Function p = Phy(scenario::LinkEnds(id)[0]);
        const unsigned setting = (ReadDword(p.bus, p.dev, p.fn, 0x9C) >> 16) & 0xFF;
        if (setting >= d.window_low && setting <= d.window_high) {
            status = kCalPass;
        } else if (setting > d.window_high && setting <= d.window_high + 0x10u) {
            status = kCalAbove;
            error_a = d.edge_error_a;
            error_b = d.edge_error_b;
        } else if (setting < d.window_low && setting + 0x10u >= d.window_low) {
            status = kCalBelow;
            error_a = d.edge_error_a;
            error_b = d.edge_error_b;
        } else {
            status = kCalFail;
            error_a = error_b = kCalFailErrors;
        }
    }
    if (off == 0x860) return (stored & 0x00FFFFFF) | static_cast<std::uint32_t>(status) << 24;
    return off == 0xA10 ? error_a : error_b;
}

std::uint32_t ModelPlatform::ReadDword(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const {
    const int node = NodeOfBus(bus);
    // All ones is what a PCI configuration read returns when no device responds.
    if (node >= 0 && !Answering(static_cast<unsigned>(node))) return 0xFFFFFFFF;
    // Stuck bits are applied last so that they also hold in values Dynamic computes and in raw
    // dwords, which were stored without them.
    return ApplyStuck(bus, dev, fn, off, Dynamic(bus, dev, fn, off, file_.Peek32(bus, dev, fn, off)));
}

std::uint32_t ModelPlatform::Peek32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const {
    return ReadDword(bus, dev, fn, static_cast<std::uint16_t>(off & 0xFFC));
}

std::uint32_t ModelPlatform::ConfigRead(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off,
                                        unsigned width) {
    if ((off & 3) + width / 8 <= 4) [[likely]] {  // within one dword: one read of it
        const std::uint32_t dword = ReadDword(bus, dev, fn, static_cast<std::uint16_t>(off & 0xFFC));
        return width == 32 ? dword : (dword >> (8 * (off & 3))) & ((1u << width) - 1);
    }
    std::uint32_t v = 0;
    for (unsigned i = 0; i < width / 8; ++i) {
        const auto o = static_cast<std::uint16_t>((off + i) & 0xFFF);
        const std::uint32_t dword = ReadDword(bus, dev, fn, static_cast<std::uint16_t>(o & 0xFFC));
        v |= ((dword >> (8 * (o & 3))) & 0xFF) << (8 * i);
    }
    return v;
}

void ModelPlatform::ConfigWrite(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off, unsigned width,
                                std::uint32_t value) {
    const int node = NodeOfBus(bus);
    if (node >= 0 && !Answering(static_cast<unsigned>(node))) return;  // nobody there takes the write
    file_.ConfigWrite(bus, dev, fn, off, width, value);
    if (!stuck_bits_) return;  // no stuck bit to hold against the write
    for (unsigned i = 0; i < width / 8; i += 4) {
        const auto o = static_cast<std::uint16_t>(((off + i) & 0xFFF) & 0xFFC);
        file_.Poke32(bus, dev, fn, o, ApplyStuck(bus, dev, fn, o, file_.Peek32(bus, dev, fn, o)));
    }
    if ((off & 3) + width / 8 > 4) {  // a write that spills into the next dword
        const auto o = static_cast<std::uint16_t>(((off & 0xFFC) + 4) & 0xFFF);
        file_.Poke32(bus, dev, fn, o, ApplyStuck(bus, dev, fn, o, file_.Peek32(bus, dev, fn, o)));
    }
}

void ModelPlatform::SetMasked(const Function& f, std::uint16_t off, std::uint32_t mask, std::uint32_t value) {
    const std::uint32_t old = file_.Peek32(f.bus, f.dev, f.fn, off);
    const std::uint32_t now = ApplyStuck(f.bus, f.dev, f.fn, off, (old & ~mask) | (value & mask));
    // After power-on every register set here has been written once, so a value that stays is left as it is.
    if (now == old && recomputed_) return;
    file_.Poke32(f.bus, f.dev, f.fn, off, now);
}

bool ModelPlatform::Programmed(const scenario::LinkEnd& e, std::uint8_t speed) const {
    const Function p = Phy(e);
    const std::uint32_t ctl = ReadDword(p.bus, p.dev, p.fn, e.node == scenario::kHub ? 0x82C : 0x6C);
    const bool fast = speed == 2 || speed == 3;
    if ((ctl & (1u << 7)) == 0 || (ctl & (1u << 13)) == 0 || ((ctl >> 23 & 1) != 0) != fast) return false;
    if (e.node == scenario::kHub) return true;
    return (ReadDword(p.bus, p.dev, p.fn, 0x54) & 0x7F) == RatioOfSpeed(speed);
}

const scenario::FaultDesc* ModelPlatform::StuckAgainstProgramming(const scenario::LinkEnd& e,
                                                                  std::uint8_t speed) const {
    const Function p = Phy(e);
    const bool fast = speed == 2 || speed == 3;
    for (const scenario::FaultDesc& f : desc_.faults) {
        if (f.type != scenario::FaultDesc::Type::kStuckBit || f.reg.bus != p.bus || f.reg.dev != p.dev ||
            f.reg.fn != p.fn)
            continue;
        // The bits Programmed asks for, and the value each must hold.
        if (f.reg.off == (e.node == scenario::kHub ? 0x82C : 0x6C)) {
            if ((f.bit == 7 || f.bit == 13) && !f.value) return &f;
            if (f.bit == 23 && f.value != fast) return &f;
        } else if (e.node != scenario::kHub && f.reg.off == 0x54 && f.bit < 7 &&
                   ((RatioOfSpeed(speed) >> f.bit & 1) != 0) != f.value) {
            return &f;
        }
    }
    return nullptr;
}

void ModelPlatform::Recompute() {
    std::set<std::tuple<std::uint8_t, std::uint8_t, std::uint8_t, std::uint16_t>> status;
    auto set = [&](const Function& f, std::uint16_t off, std::uint32_t mask, std::uint32_t value) {
        SetMasked(f, off, mask, value);
        if (!dwords_.empty()) status.insert({f.bus, f.dev, f.fn, off});  // only raw dwords look it up
    };
    const std::uint8_t speed = SpeedInForce();
    const std::uint8_t ratio = RatioOfSpeed(speed);

    // Training, from the cabling, the faults and what the module programmed.
    for (unsigned i = 0; i < scenario::kLinkCount; ++i) {
        const scenario::LinkId id = static_cast<scenario::LinkId>(i);
        LinkState& l = links_[i];
        l.id = id;
        l.cabled = desc_.links[i].cabled;
        l.up = l.ready = false;
        l.why.clear();  // its room kept: each boot recomputes it
        const auto ends = scenario::LinkEnds(id);
        if (!l.cabled) {
            l.why = "not cabled";
            continue;
        }
        for (const scenario::LinkEnd& e : ends)
            if (!Answering(e.node) && l.why.empty())
                l.why.append(scenario::NodeName(e.node)).append(" does not answer");
        if (l.why.empty() && LinkFault(id, scenario::FaultDesc::Type::kLinkNeverTrains))
            l.why = "never trains (injected fault)";
        if (l.why.empty() && ratio == 0) l.why = "the hub's straps select no speed";
        for (const scenario::LinkEnd& e : ends) {
            if (!l.why.empty() || e.node == scenario::kHub) continue;
            const scenario::SocketPortDesc& p = desc_.sockets[e.node].ports[e.port];
            if (ratio < p.min_ratio || ratio > p.max_ratio)
                l.why = "ratio " + std::to_string(ratio) + " of the speed in force is outside " + EndName(e) +
                        "'s range " + std::to_string(p.min_ratio) + ".." + std::to_string(p.max_ratio);
        }
        if (!l.why.empty()) continue;
        l.up = true;
        if (LinkFault(id, scenario::FaultDesc::Type::kLinkNeverReady)) {
            l.why = "never becomes ready (injected fault)";
            continue;
        }
        for (const scenario::LinkEnd& e : ends)
            if (l.why.empty() && !Programmed(e, speed)) {
                l.why.reserve(64);  // the words below in one allocation
                AppendEndName(l.why, e)
                    .append(" is not programmed for speed ")
                    .append(std::to_string(speed))
                    .append(" (ratio ")
                    .append(std::to_string(ratio))
                    .append(")");
                if (const scenario::FaultDesc* f = StuckAgainstProgramming(e, speed))
                    l.why = scenario::Format("fault: %02x:%02x.%x %03x bit %u stuck at %u", f->reg.bus, f->reg.dev,
                                             f->reg.fn, f->reg.off, f->bit, f->value ? 1u : 0u) +
                            " (" + EndName(e) + " cannot hold the programming for speed " + std::to_string(speed) + ")";
            }
        l.ready = l.why.empty();
    }
    auto link_of = [&](const scenario::LinkEnd& e) -> const LinkState* {
        for (unsigned i = 0; i < scenario::kLinkCount; ++i) {
            const auto ends = scenario::LinkEnds(static_cast<scenario::LinkId>(i));
            if (links_[i].cabled && (ends[0] == e || ends[1] == e)) return &links_[i];
        }
        return nullptr;
    };
    auto identity = [&](const Function& f, std::uint16_t device, std::uint8_t revision) {
        set(f, 0x00, 0xFFFFFFFF, kVendorId | static_cast<std::uint32_t>(device) << 16);
        set(f, 0x08, 0xFFFFFFFF, kClassBridge | revision);
    };
    auto end_status = [&](const scenario::LinkEnd& e, bool inverted, std::uint8_t capabilities,
                          std::uint16_t status_off, std::uint16_t state_off) {
        const LinkState* l = link_of(e);
        const bool up = l != nullptr && l->up;
        const bool ready = up && l->ready;
        const std::uint32_t ready_bit = up && (ready != inverted) ? 1u << 26 : 0;
        set(Phy(e), status_off, kLinkStatusMask, (up ? 1u : 0u) | ready_bit);
        const std::uint32_t state = ready ? kStateReady : up ? kStateUp : kStateDown;
        set(Phy(e), state_off, kLinkStateMask, state << 8 | static_cast<std::uint32_t>(capabilities) << 12);
    };

    for (unsigned s = 0; s < 2; ++s) {
        const scenario::SocketDesc& sd = desc_.sockets[s];
        if (!sd.present) continue;
        const std::uint8_t bus = SocketBus(s);
        for (std::uint8_t fn : {0, 1, 4, 5}) identity({bus, 2, fn}, sd.device_id, sd.revision);
        identity({bus, 0, 0}, sd.device_id, sd.revision);
        // This socket family at revision 0 reports the ready bit inverted.
        const bool inverted = (sd.device_id & 0xFFF0) == 0x2C40 && sd.revision == 0;
        for (unsigned p = 0; p < 2; ++p) {
            const scenario::LinkEnd e{s, p};
            const scenario::SocketPortDesc& pd = sd.ports[p];
            end_status(e, inverted, pd.capabilities, 0x80, 0x68);
            set(Phy(e), 0x50, 0xFFFFFFFF,
                ratio | static_cast<std::uint32_t>(pd.min_ratio) << 16 |
                    static_cast<std::uint32_t>(pd.max_ratio) << 24);
            const bool to_hub =
                p == 0 && desc_.Link(s == 0 ? scenario::LinkId::kSocket0Hub : scenario::LinkId::kSocket1Hub).cabled;
            set(LinkFn(e), 0x50, kTowardHubBit, to_hub ? kTowardHubBit : 0);
        }
    }

    const scenario::HubDesc& h = desc_.hub;
    for (Function f :
         {Function{0, 13, 0}, Function{0, 13, 1}, Function{0, 16, 0}, Function{0, 16, 1}, Function{0, 17, 0},
          Function{0, 17, 1}, Function{0, 20, 0}, Function{0, 20, 1}, Function{0, 20, 2}})
        identity(f, h.device_id, h.revision);
    for (unsigned p = 0; p < 2; ++p) {
        const scenario::LinkEnd e{scenario::kHub, p};
        end_status(e, false, h.port_capabilities[p], 0x840, 0x828);
        set(Phy(e), 0x820, 0xFFFFFFFF, 0);
        // What the hub port received from the socket at the other end: the
        // socket's node id, bits 7:3 in 0xCC bits 14:8 and bits 2:0 as the
        // position of the first nonzero received byte.
        const scenario::LinkId id = p == 0 ? scenario::LinkId::kSocket0Hub : scenario::LinkId::kSocket1Hub;
        const bool up = links_[static_cast<unsigned>(id)].up;
        std::uint32_t cc = 0, d4 = 0, d8 = 0;
        if (up) {
            const std::uint8_t n = desc_.sockets[p].node_id;
            cc = static_cast<std::uint32_t>(n >> 3) << 8;
            const unsigned k = n & 7;
            if (k < 4)
                d4 = 1u << (8 * (3 - k));
            else
                d8 = 1u << (8 * (7 - k));
        }
        set(LinkFn(e), 0xCC, 0xFFFFFFFF, cc);
        set(LinkFn(e), 0xD0, 0xFFFFFFFF, 0);
        set(LinkFn(e), 0xD4, 0xFFFFFFFF, d4);
        set(LinkFn(e), 0xD8, 0xFFFFFFFF, d8);
    }
    set({0, 16, 1}, 0x4C, kHubNodeIdMask, static_cast<std::uint32_t>(h.node_id) << 16);
    // The hub names the port that leads to the boot socket.
    set({0, 20, 0}, 0x9C, kHubTowardBootBit, desc_.boot_socket.value_or(0) == 1 ? kHubTowardBootBit : 0);
    // Without the link between the sockets the hub reports a reduced topology
    // and which of its ports are in use.
    std::uint32_t topology = 0;
    if (!desc_.Link(scenario::LinkId::kSocket0Socket1).cabled) {
        topology = 1u << 24;
        if (desc_.Link(scenario::LinkId::kSocket0Hub).cabled) topology |= 1u << 11;
        if (desc_.Link(scenario::LinkId::kSocket1Hub).cabled) topology |= 1u << 10;
    }
    set({0, 20, 2}, 0xD4, kHubTopologyMask, topology);

    // A raw dword of the scenario pins a status register at every reset too.
    for (const core::InitialDword& d : dwords_)
        if (status.count({d.bus, d.dev, d.fn, d.off})) file_.Poke32(d.bus, d.dev, d.fn, d.off, d.value);
    MarkOwn();
    recomputed_ = true;
}

void ModelPlatform::MarkOwn() {
    std::uint8_t answering = 0;
    for (unsigned node = 0; node < 3; ++node) answering |= static_cast<std::uint8_t>(Answering(node) ? 1u << node : 0u);
    if (recomputed_ && answering == own_answering_) return;  // the faults stay: only who answers changes
    own_answering_ = answering;
    own_ = Own{};
    const auto function = [](std::uint8_t bus, std::uint8_t dev, std::uint8_t fn) {
        return static_cast<unsigned>(bus) << 8 | (dev & 0x1Fu) << 3 | (fn & 7u);
    };
    // Exactly where ReadDword and ConfigWrite do more than the register file: every function of a node that
    // does not answer (marked first, so that nothing below narrows it), the calibration status and stuck bits.
    for (const std::uint8_t bus : {std::uint8_t{0}, SocketBus(0), SocketBus(1)}) {
        const int node = NodeOfBus(bus);
        if (node < 0 || Answering(static_cast<unsigned>(node))) continue;
        for (unsigned w = 0; w < 4; ++w) own_.function[bus * 4u + w] = ~std::uint64_t{0};
    }
    for (std::uint8_t fn : {0, 1})
        for (const int off : {0x860, 0xA10, 0xA14}) own_.Mark(function(0, 13, fn), off / 4, true, false);
    // The warm reset trigger's writes, for a caller that watches it (RequestWatch): served by the model, they
    // read back as the model holds them.
    own_.Mark(function(0, 20, 2), kWarmResetRegister / 4, false, true);
    for (const scenario::FaultDesc& f : desc_.faults)
        if (f.type == scenario::FaultDesc::Type::kStuckBit)
            own_.Mark(function(f.reg.bus, f.reg.dev, f.reg.fn), (f.reg.off & 0xFFF) / 4);
}

void ModelPlatform::Reset(unsigned next_boot) {
    boot_ = next_boot;
    file_.WriteMsr(0x1B, apic_base_msr_);  // the processor comes out of reset as at power-on
    Recompute();
}

void ModelPlatform::SpeedChange(std::uint8_t speed, unsigned next_boot) {
    const std::uint32_t old = file_.Peek32(0, 20, 2, kStrapRegister);
    const std::uint32_t strap = (old & ~3u) | (static_cast<std::uint32_t>(speed - 1) & 3);
    // The straps have to change before Reset, because Recompute reads the speed from them. A stuck
    // strap bit still holds, so the new speed may differ from the one asked for.
    file_.Poke32(0, 20, 2, kStrapRegister, ApplyStuck(0, 20, 2, kStrapRegister, strap));
    Reset(next_boot);
}

std::vector<core::RegisterFile::FunctionKey> ModelPlatform::Functions() const {
    std::vector<core::RegisterFile::FunctionKey> keys;
    for (const auto& [key, space] : file_.Spaces()) keys.push_back(key);
    return keys;
}

std::vector<std::uint8_t> ModelPlatform::Snapshot() const {
    std::vector<std::uint8_t> out;
    AppendSnapshot(out);
    return out;
}

void ModelPlatform::AppendSnapshot(std::vector<std::uint8_t>& out) const {
    file_.AppendState(out);
    // A device that stops answering later makes every boot before that one differ.
    for (const scenario::FaultDesc& f : desc_.faults) {
        if (f.type != scenario::FaultDesc::Type::kStopsAnswering) continue;
        const unsigned position = boot_ <= f.after_boot ? boot_ : f.after_boot + 1;
        for (int i = 0; i < 4; ++i) out.push_back(static_cast<std::uint8_t>(position >> (8 * i)));
    }
}

}  // namespace sim::model
