// The host back end: every hardware access goes to the simulated platform.
// The halt and the endless loop end the run instead of stopping a processor.
#include <csetjmp>
#include <cstring>

#include "platform/backend.h"
#include "platform/host/host_bus.h"
#include "platform/trace_hook.h"

namespace linkinit {
namespace {

host::Bus* g_bus = nullptr;
std::jmp_buf g_stop;

host::Bus& CurrentBus() { return *g_bus; }

[[noreturn]] void EndRun(host::Stop how) { std::longjmp(g_stop, static_cast<int>(how) + 1); }

}  // namespace

namespace backend {

uint8_t MmioRead8(uint32_t address) { return CurrentBus().MmioRead8(address); }
uint16_t MmioRead16(uint32_t address) { return CurrentBus().MmioRead16(address); }
uint32_t MmioRead32(uint32_t address) { return CurrentBus().MmioRead32(address); }
void MmioWrite8(uint32_t address, uint8_t value) { CurrentBus().MmioWrite8(address, value); }
void MmioWrite16(uint32_t address, uint16_t value) { CurrentBus().MmioWrite16(address, value); }
void MmioWrite32(uint32_t address, uint32_t value) { CurrentBus().MmioWrite32(address, value); }
void PortOut8(uint16_t port, uint8_t value) { CurrentBus().PortOut8(port, value); }
uint64_t ReadMsr(uint32_t msr) { return CurrentBus().ReadMsr(msr); }
void WriteMsr(uint32_t msr, uint64_t value) { CurrentBus().WriteMsr(msr, value); }

CpuidResult Cpuid(uint32_t leaf, uint32_t subleaf) {
    uint32_t out[4] = {0, 0, 0, 0};
    CurrentBus().Cpuid(leaf, subleaf, out);
    return CpuidResult{out[0], out[1], out[2], out[3]};
}

void StringFill(void* destination, uint32_t value, uint32_t count, uint8_t unit) {
    // As the target's rep stos: whole units only, each of the value's low bytes. One loop per
    // unit, so that the compiler turns each into wide stores rather than a copy call per unit.
    auto* d = static_cast<unsigned char*>(destination);
    switch (unit) {
        case 4:
            for (uint32_t i = 0; i < count / 4; ++i) std::memcpy(d + static_cast<size_t>(4) * i, &value, 4);
            break;
        case 2: {
            const auto half = static_cast<uint16_t>(value);
            for (uint32_t i = 0; i < count / 2; ++i) std::memcpy(d + static_cast<size_t>(2) * i, &half, 2);
            break;
        }
        default:
            std::memset(d, static_cast<unsigned char>(value), count);
            break;
    }
}

void Halt() { EndRun(host::Stop::kHalt); }
void LoopForever() { EndRun(host::Stop::kFatal); }

}  // namespace backend

// Outside a run (a module function called directly) no one listens.
void NoteResetRequest(uint8_t kind) {
    if (g_bus != nullptr) g_bus->ResetRequestNoted(kind);
}

namespace host {

Stop RunCall(Bus& bus, void (*body)(void*), void* argument) {
    g_bus = &bus;
    const int jumped = setjmp(g_stop);
    if (jumped == 0) {
        body(argument);
        g_bus = nullptr;
        return Stop::kReturn;
    }
    g_bus = nullptr;
    return static_cast<Stop>(jumped - 1);
}

void Abandon() { EndRun(Stop::kFault); }

}  // namespace host
}  // namespace linkinit
