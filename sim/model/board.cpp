// The two boards RunBoots runs on: the platform model and the plain register file.
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "sim/model/boots.h"
#include "sim/model/model_platform.h"

namespace sim::model {
namespace {

// The caller's speed change on the plain register file: the straps and the
// sockets' current ratio move to the target speed.
void PlainSpeedChange(core::RegisterFile& file, std::uint8_t socket0_bus, std::uint8_t speed) {
    const std::uint32_t strap = file.Peek32(0, 20, 2, kStrapRegister);
    file.Poke32(0, 20, 2, kStrapRegister, (strap & ~3u) | (static_cast<std::uint32_t>(speed - 1) & 3));
    for (unsigned socket = 0; socket < 2; ++socket) {
        const auto bus = static_cast<std::uint8_t>(socket0_bus - socket);
        for (std::uint8_t fn : {1, 5}) {
            const std::uint32_t v = file.Peek32(bus, 2, fn, 0x50);
            file.Poke32(bus, 2, fn, 0x50, (v & ~0x7Fu) | RatioOfSpeed(speed));
        }
    }
}

// The first boot from which a node no longer answered.
unsigned SilentSince(const std::vector<Boot>& boots, unsigned node) {
    for (const Boot& b : boots)
        if (!b.answering[node]) return b.n;
    return 0;
}

// What a completed run lacks on the platform the scenario declares: every
// node that does not answer and every cabled link that is down, as the last
// boot found them.
std::vector<std::string> OutOfService(const scenario::PlatformDesc& desc, const std::vector<Boot>& boots) {
    const Boot& last = boots.back();
    std::vector<std::string> lost;
    for (unsigned node = 0; node < 3; ++node) {
        const bool declared = node == scenario::kHub || desc.sockets[node].present;
        if (declared && !last.answering[node])
            lost.push_back(std::string(scenario::NodeName(node)) + " does not answer (from boot " +
                           std::to_string(SilentSince(boots, node)) + " on)");
    }
    // A link that trained but is not ready is the module's to judge (it completed with it); one that is down is lost.
    for (const LinkState& l : last.links) {
        if (!l.cabled || l.up) continue;
        lost.push_back("link " + std::string(scenario::LinkKey(l.id)) + " is down in boot " + std::to_string(last.n) +
                       (l.why.empty() ? "" : " (" + l.why + ")"));
    }
    return lost;
}

// Each board holds its platform in its own allocation, and hands it out as a
// pointer that shares the board's ownership: one allocation a boot loop, as
// for the platform alone.

// The platform model: devices, links and faults derived from the description.
class ModelBoard final : public Board, public std::enable_shared_from_this<ModelBoard> {
public:
    explicit ModelBoard(const scenario::Scenario& scenario) : model_(scenario) {}

    std::shared_ptr<core::Platform> Devices() override { return {shared_from_this(), &model_}; }
    std::optional<scenario::PlatformDesc> Desc() const override { return model_.Desc(); }
    void AppendState(std::vector<std::uint8_t>& out) const override { model_.AppendSnapshot(out); }
    std::uint32_t Peek32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const override {
        return model_.Peek32(bus, dev, fn, off);
    }
    void Observe(BootLog& log) const override {
        log.links = model_.Links();
        log.speed_in_force = model_.SpeedInForce();
        for (unsigned node = 0; node < 3; ++node) log.answering[node] = model_.Answering(node);
    }
    void Reset(ResetAction action, std::uint8_t speed, unsigned next_boot) override {
        if (action == ResetAction::kSpeedChange)
            model_.SpeedChange(speed, next_boot);
        else
            model_.Reset(next_boot);
    }
    std::vector<std::string> OutOfService(const std::vector<Boot>& boots) const override {
        return model::OutOfService(model_.Desc(), boots);
    }
    core::DirectWindow::View Direct() override { return model_.Direct(); }  // the trigger's writes among its own

private:
    ModelPlatform model_;
};

// The raw form: the register file as the scenario lists it, which a reset
// does not change but for the interrupt controller's base and, on a speed
// change, the straps and the sockets' ratio.
class PlainBoard final : public Board, public std::enable_shared_from_this<PlainBoard> {
public:
    explicit PlainBoard(const scenario::Scenario& scenario)
        : file_(scenario), apic_base_msr_(scenario.cpu.apic_base_msr), socket0_bus_(scenario.host_block[4]) {}

    std::shared_ptr<core::Platform> Devices() override { return {shared_from_this(), &file_}; }
    std::optional<scenario::PlatformDesc> Desc() const override { return std::nullopt; }
    void AppendState(std::vector<std::uint8_t>& out) const override { file_.AppendState(out); }
    std::uint32_t Peek32(std::uint8_t bus, std::uint8_t dev, std::uint8_t fn, std::uint16_t off) const override {
        return file_.Peek32(bus, dev, fn, off);
    }
    void Observe(BootLog&) const override {}
    void Reset(ResetAction action, std::uint8_t speed, unsigned) override {
        file_.WriteMsr(0x1B, apic_base_msr_);
        if (action == ResetAction::kSpeedChange) PlainSpeedChange(file_, socket0_bus_, speed);
    }
    std::vector<std::string> OutOfService(const std::vector<Boot>&) const override { return {}; }
    core::DirectWindow::View Direct() override {
        // The file is all there is: only the warm reset trigger's writes go past the machine, to the watch.
        static const core::DirectWindow::Own trigger = [] {
            core::DirectWindow::Own own;
            own.Mark(20u << 3 | 2u, kWarmResetRegister / 4, false, true);
            return own;
        }();
        return {&file_, &trigger};
    }

private:
    core::RegisterFile file_;
    std::uint32_t apic_base_msr_;
    std::uint8_t socket0_bus_;
};

}  // namespace

std::shared_ptr<Board> MakeBoard(const scenario::Scenario& scenario) {
    if (scenario.platform) return std::make_shared<ModelBoard>(scenario);
    return std::make_shared<PlainBoard>(scenario);
}

}  // namespace sim::model
