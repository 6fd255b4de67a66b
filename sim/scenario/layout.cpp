#include "sim/scenario/layout.h"

#include <sstream>
#include <vector>

#include "sim/core/machine.h"

namespace sim::scenario {
namespace {

constexpr std::uint64_t kPage = 0x1000;
constexpr std::uint64_t k4G = 0x100000000ull;

std::string Hex(std::uint64_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

// A region of the 32-bit address space and the whole pages it occupies (the
// emulated machine maps pages, so regions that share one cannot both be held).
struct Region {
    std::string name;
    std::string key;
    std::uint64_t begin, end;  // bytes, half-open

    std::uint64_t PageBegin() const { return begin & ~(kPage - 1); }
    std::uint64_t PageEnd() const { return (end + kPage - 1) & ~(kPage - 1); }
    bool SharesPages(const Region& o) const { return PageBegin() < o.PageEnd() && o.PageBegin() < PageEnd(); }
    std::string Describe() const { return name + " (" + Hex(begin) + " to " + Hex(end - 1) + ")"; }
};

}  // namespace

std::uint32_t FlashBase() { return LINKINIT_FLASH_BASE; }
std::uint32_t TableAddress() { return LINKINIT_RAM_BASE; }

std::optional<LayoutProblem> CheckLayout(const core::EntryBlock& entry, const core::CpuState& cpu) {
    const std::uint32_t config = entry.ConfigBase();
    // Every access of the module is aligned to its width on an aligned base;
    // on any other base the emulated processor splits accesses the host
    // build makes whole.
    if (config % 4 != 0)
        return LayoutProblem{"host_block.configBase", "configBase " + Hex(config) +
                                                          " is not a multiple of 4, so the module's accesses would "
                                                          "not be aligned to their width"};
    const std::uint64_t block = entry.host_block_address;
    if (block < kLowestBlockAddress)
        return LayoutProblem{"host_block.address", "the HostBlock at " + Hex(block) + " lies below " +
                                                       Hex(kLowestBlockAddress) +
                                                       ", where the host engine cannot map it in its own process"};

    std::vector<Region> fixed = {
        {"the boot flash", "", FlashBase(), k4G},
        {"the module's writable table", "", TableAddress(), static_cast<std::uint64_t>(TableAddress()) + kTableSize},
    };
    const Region block_region{"the HostBlock", "host_block.address", block, block + core::kHostBlockSize};
    std::vector<Region> windows;
    const std::uint64_t config_end = static_cast<std::uint64_t>(config) + core::kConfigWindowSize;
    windows.push_back({"the configuration window", "host_block.configBase", config, std::min(config_end, k4G)});
    if (config_end > k4G) windows.push_back({"the configuration window", "host_block.configBase", 0, config_end - k4G});
    // The interrupt controller page on the configuration window's pages is
    // served through the window, by both engines.
    const std::uint64_t apic = cpu.apic_base_msr & 0xFFFFF000u;
    const Region apic_region{"the interrupt controller page", "cpu.apic_base_msr", apic, apic + core::kApicPageSize};
    bool apic_in_window = false;
    for (const Region& w : windows)
        apic_in_window |= apic >= w.PageBegin() && apic + core::kApicPageSize <= w.PageEnd();

    auto clash = [](const Region& moving, const Region& other) -> std::optional<LayoutProblem> {
        if (!moving.SharesPages(other)) return std::nullopt;
        return LayoutProblem{moving.key, moving.Describe() + " would share memory pages with " + other.Describe() +
                                             "; no platform holds both there"};
    };
    for (const Region& w : windows)
        for (const Region& f : fixed)
            if (auto p = clash(w, f)) return p;
    for (const Region& f : fixed)
        if (auto p = clash(block_region, f)) return p;
    for (const Region& w : windows)
        if (auto p = clash(block_region, w)) return p;
    if (!apic_in_window) {
        if (auto p = clash(block_region, apic_region)) return p;
        for (const Region& f : fixed)
            if (auto p = clash(apic_region, f)) return p;
        for (const Region& w : windows)
            if (auto p = clash(apic_region, w)) return p;
    }
    return std::nullopt;
}

}  // namespace sim::scenario
