#include "sim/host_engine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/host/host_bus.h"
#include "sim/machine.h"

namespace sim {
namespace {

class MachineBus : public linkinit::host::Bus {
public:
    explicit MachineBus(Machine& m) : m_(m) {}
    std::uint32_t MmioRead(std::uint32_t address, unsigned width) override {
        auto v = m_.MmioRead(address, width);
        if (!v) linkinit::host::Abandon();
        return *v;
    }
    void MmioWrite(std::uint32_t address, unsigned width, std::uint32_t value) override {
        if (!m_.MmioWrite(address, width, value)) linkinit::host::Abandon();
    }
    void PortOut8(std::uint16_t port, std::uint8_t value) override { m_.PortOut8(port, value); }
    std::uint64_t ReadMsr(std::uint32_t msr) override { return m_.ReadMsr(msr); }
    void WriteMsr(std::uint32_t msr, std::uint64_t value) override { m_.WriteMsr(msr, value); }
    void Cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t out[4]) override {
        const auto r = m_.Cpuid(leaf, subleaf);
        for (int i = 0; i < 4; ++i) out[i] = r[i];
    }

private:
    Machine& m_;
};

// The HostBlock's pages, mapped at the block's own address for one run.
class BlockMapping {
public:
    explicit BlockMapping(std::uint32_t address) {
        const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
        begin_ = address & ~(page - 1);
        length_ = ((address + kHostBlockSize + page - 1) & ~(page - 1)) - begin_;
        void* want = reinterpret_cast<void*>(begin_);
        void* got = mmap(want, length_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (got == MAP_FAILED || got != want) {
            const int err = errno;
            if (got != MAP_FAILED) munmap(got, length_);
            std::ostringstream m;
            m << "cannot place the HostBlock at 0x" << std::hex << address
              << " in this process (the records hold 32-bit addresses, so the block must live exactly there): "
              << (got == MAP_FAILED ? std::strerror(err) : "the kernel chose another address")
              << "; choose another host_block.address";
            throw PlacementError(m.str());
        }
    }
    ~BlockMapping() { munmap(reinterpret_cast<void*>(begin_), length_); }
    BlockMapping(const BlockMapping&) = delete;
    BlockMapping& operator=(const BlockMapping&) = delete;

private:
    std::uintptr_t begin_;
    std::size_t length_;
};

}  // namespace

RunResult RunHostCall(const Scenario& scenario, Platform& platform, const std::function<void(HostBlock*)>& body) {
    BlockMapping mapping(scenario.host_block_address);
    auto* block = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(scenario.host_block_address));
    std::memcpy(block, scenario.host_block.data(), kHostBlockSize);

    Machine machine(platform, scenario.ConfigBase());
    MachineBus bus(machine);
    struct Call {
        const std::function<void(HostBlock*)>* body;
        HostBlock* block;
    } call{&body, reinterpret_cast<HostBlock*>(block)};
    const linkinit::host::Stop stop = linkinit::host::RunCall(
        bus, [](void* arg) { auto* c = static_cast<Call*>(arg); (*c->body)(c->block); }, &call);

    RunResult r;
    r.events = std::move(machine.Events());
    switch (stop) {
        case linkinit::host::Stop::kReturn: r.how = EndHow::kReturn; break;
        case linkinit::host::Stop::kHalt: r.how = EndHow::kHalt; break;
        case linkinit::host::Stop::kFatal: r.how = EndHow::kFatal; break;
        case linkinit::host::Stop::kFault: r.how = EndHow::kFault; r.fault = machine.Refusal(); break;
    }
    std::memcpy(r.block.data(), block, kHostBlockSize);
    r.block_address = scenario.host_block_address;
    return r;
}

RunResult RunHostEngine(const Scenario& scenario, Platform& platform) {
    return RunHostCall(scenario, platform, [](HostBlock* block) { LinkInitEntry(block); });
}

}  // namespace sim
