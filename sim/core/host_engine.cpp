#include "sim/core/host_engine.h"

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <sstream>

#include "platform/host/host_bus.h"
#include "sim/core/machine.h"

namespace sim::core {
namespace {

// kWindow: the machine serves a DirectWindow's file (Machine::ServesWindow), each bus compiled for its case.
template <bool kWindow>
class MachineBus final : public linkinit::host::Bus {
public:
    MachineBus(Platform& platform, Machine& machine) : platform_(platform), m_(machine) {}

    std::uint8_t MmioRead8(std::uint32_t address) override { return static_cast<std::uint8_t>(Read<8>(address)); }
    std::uint16_t MmioRead16(std::uint32_t address) override { return static_cast<std::uint16_t>(Read<16>(address)); }
    std::uint32_t MmioRead32(std::uint32_t address) override { return Read<32>(address); }
    void MmioWrite8(std::uint32_t address, std::uint8_t value) override { Write<8>(address, value); }
    void MmioWrite16(std::uint32_t address, std::uint16_t value) override { Write<16>(address, value); }
    void MmioWrite32(std::uint32_t address, std::uint32_t value) override { Write<32>(address, value); }
    void PortOut8(std::uint16_t port, std::uint8_t value) override { m_.PortOut8(port, value); }
    std::uint64_t ReadMsr(std::uint32_t msr) override { return m_.ReadMsr(msr); }
    void WriteMsr(std::uint32_t msr, std::uint64_t value) override { m_.WriteMsr(msr, value); }
    void Cpuid(std::uint32_t leaf, std::uint32_t subleaf, std::uint32_t out[4]) override {
        const auto r = m_.Cpuid(leaf, subleaf);
        for (int i = 0; i < 4; ++i) out[i] = r[i];
    }
    void ResetRequestNoted(std::uint8_t kind) override { platform_.ResetRequestNoted(kind); }

private:
    // The usual access inline, compiled for its width; everything else out of line, so that the usual path saves
    // no registers.
    template <unsigned kWidth>
    [[gnu::always_inline]] std::uint32_t Read(std::uint32_t address) {
        std::uint32_t v;
        if (m_.template MmioReadCached<kWindow>(address, kWidth, v)) [[likely]]
            return v;
        return ReadElse(address, kWidth);
    }
    template <unsigned kWidth>
    [[gnu::always_inline]] void Write(std::uint32_t address, std::uint32_t value) {
        if (m_.template MmioWriteCached<kWindow>(address, kWidth, value)) [[likely]]
            return;
        WriteElse(address, kWidth, value);
    }
    [[gnu::noinline]] std::uint32_t ReadElse(std::uint32_t address, unsigned width) {
        std::uint32_t v;
        if (!m_.MmioRead(address, width, v)) linkinit::host::Abandon();
        return v;
    }
    [[gnu::noinline]] void WriteElse(std::uint32_t address, unsigned width, std::uint32_t value) {
        if (!m_.MmioWrite(address, width, value)) linkinit::host::Abandon();
    }

    Platform& platform_;
    Machine& m_;
};

// Maps the HostBlock's pages at the block's own address, the first time a
// run needs them; they stay mapped, as mapping them for every run cost a
// fifth of the run.
void MapBlock(std::uint32_t address) {
    static std::vector<std::uintptr_t> mapped;  // pages this process has mapped for blocks
    const std::uintptr_t page = static_cast<std::uintptr_t>(sysconf(_SC_PAGESIZE));
    const std::uintptr_t begin = address & ~(page - 1);
    const std::uintptr_t end = (address + kHostBlockSize + page - 1) & ~(page - 1);
    for (std::uintptr_t p = begin; p < end; p += page) {
        if (std::find(mapped.begin(), mapped.end(), p) != mapped.end()) continue;
        void* want = reinterpret_cast<void*>(p);
        void* got = mmap(want, page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_FIXED_NOREPLACE, -1, 0);
        if (got == MAP_FAILED || got != want) {
            const int err = errno;
            if (got != MAP_FAILED) munmap(got, page);
            std::ostringstream m;
            m << "cannot place the HostBlock at 0x" << std::hex << address
              << " in this process (the records hold 32-bit addresses, so the block must live exactly there): "
              << (got == MAP_FAILED ? std::strerror(err) : "the kernel chose another address")
              << "; choose another host_block.address";
            throw PlacementError(m.str());
        }
        mapped.push_back(p);
    }
}

// The buffer of the runs that bring none: kept, so that they allocate only their result's events.
TraceBuffer& ThreadTrace() {
    thread_local TraceBuffer trace;
    return trace;
}

// The module (or body) called with block over machine, through the bus compiled for it.
template <bool kWindow>
linkinit::host::Stop RunOnBus(Platform& platform, Machine& machine, std::uint8_t* block,
                              const std::function<void(HostBlock*)>* body) {
    MachineBus<kWindow> bus(platform, machine);
    linkinit::host::Stop stop;
    if (body == nullptr) {
        stop = linkinit::host::RunCall(
            bus, [](void* b) { LinkInitEntry(static_cast<HostBlock*>(b)); }, block);
    } else {
        struct Call {
            const std::function<void(HostBlock*)>* body;
            HostBlock* block;
        } call{body, reinterpret_cast<HostBlock*>(block)};
        stop = linkinit::host::RunCall(
            bus,
            [](void* arg) {
                auto* c = static_cast<Call*>(arg);
                (*c->body)(c->block);
            },
            &call);
    }
    return stop;
}

// One run: its trace into trace, its end and block into r (r.events untouched). body == nullptr: the entry point.
void RunInto(RunResult& r, TraceBuffer& trace, const EntryBlock& entry, Platform& platform,
             const std::function<void(HostBlock*)>* body) {
    MapBlock(entry.host_block_address);
    auto* block = reinterpret_cast<std::uint8_t*>(static_cast<std::uintptr_t>(entry.host_block_address));
    std::memcpy(block, entry.host_block.data(), kHostBlockSize);

    trace.Clear();
    Machine machine(platform, entry.ConfigBase(), &trace);
    const linkinit::host::Stop stop = machine.ServesWindow() ? RunOnBus<true>(platform, machine, block, body)
                                                             : RunOnBus<false>(platform, machine, block, body);
    r.fault.clear();
    switch (stop) {
        case linkinit::host::Stop::kReturn:
            r.how = EndHow::kReturn;
            break;
        case linkinit::host::Stop::kHalt:
            r.how = EndHow::kHalt;
            break;
        case linkinit::host::Stop::kFatal:
            r.how = EndHow::kFatal;
            break;
        case linkinit::host::Stop::kFault:
            r.how = EndHow::kFault;
            r.fault = machine.Refusal();
            break;
    }
    std::memcpy(r.block.data(), block, kHostBlockSize);
    r.block_address = entry.host_block_address;
}

RunResult RunWithEvents(const EntryBlock& entry, Platform& platform, const std::function<void(HostBlock*)>* body) {
    RunResult r;
    TraceBuffer& trace = ThreadTrace();
    RunInto(r, trace, entry, platform, body);
    trace.AppendEvents(r.events);
    return r;
}

}  // namespace

RunResult RunHostCall(const EntryBlock& entry, Platform& platform, const std::function<void(HostBlock*)>& body) {
    return RunWithEvents(entry, platform, &body);
}

RunResult RunHostEngine(const EntryBlock& entry, Platform& platform) { return RunWithEvents(entry, platform, nullptr); }

void RunHostEngineInto(RunResult& out, TraceBuffer& trace, const EntryBlock& entry, Platform& platform) {
    RunInto(out, trace, entry, platform, nullptr);
}

}  // namespace sim::core
