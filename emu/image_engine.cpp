#include "emu/image_engine.h"

#include <algorithm>
#include <array>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "emu/unicorn_library.h"
#include "emu/x86_decode.h"
#include "sim/core/host_engine.h"
#include "sim/core/machine.h"
#include "sim/model/make_platform.h"

namespace emu {
namespace {

constexpr std::uint64_t kPage = 0x1000;
constexpr std::uint64_t k4G = 0x100000000ull;
constexpr std::uint32_t kStackSize = 0x10000;
constexpr std::uint32_t kApicBaseMsr = 0x1B;
constexpr std::uint8_t kUnclearedRam = 0xA5;

// Values the caller leaves in the registers that cdecl makes the callee keep.
constexpr std::uint32_t kEbx = 0x0B0B0B0B;
constexpr std::uint32_t kEsi = 0x05050505;
constexpr std::uint32_t kEdi = 0x0D0D0D0D;
constexpr std::uint32_t kEbp = 0x0E0E0E0E;

std::uint64_t PageDown(std::uint64_t a) { return a & ~(kPage - 1); }
std::uint64_t PageUp(std::uint64_t a) { return (a + kPage - 1) & ~(kPage - 1); }

std::string Hex(std::uint64_t v) {
    std::ostringstream s;
    s << "0x" << std::hex << v;
    return s.str();
}

// A half-open range of addresses, at most up to 4 GiB.
struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
    bool Overlaps(const Range& o) const { return begin < o.end && o.begin < end; }
    bool Contains(std::uint64_t a, std::uint64_t size) const { return a >= begin && a + size <= end; }
    Range Pages() const { return {PageDown(begin), PageUp(end)}; }
    bool operator==(const Range&) const = default;
};

// A region of the emulated machine and the pages it is mapped on.
struct Region {
    std::string name;
    Range bytes;  // what the image may touch
    Range pages;  // what is mapped
};

// Whether the instruction, after its prefixes, is a string instruction (ins,
// outs, movs, cmps, stos, lods, scas): only those come back to their own
// address once per unit under a repeat prefix. A repeat-prefixed jump to
// itself is an endless loop like any other, which the budget ends.
bool IsStringOp(const std::uint8_t* insn, std::uint32_t length) {
    std::uint32_t i = 0;
    while (i < length && (insn[i] == 0xF2 || insn[i] == 0xF3 || insn[i] == 0x66 || insn[i] == 0x67 || insn[i] == 0x26 ||
                          insn[i] == 0x2E || insn[i] == 0x36 || insn[i] == 0x3E || insn[i] == 0x64 || insn[i] == 0x65))
        ++i;
    if (i == length) return false;
    const std::uint8_t op = insn[i];
    return (op >= 0x6C && op <= 0x6F) || IsMemoryStringOpcode(op);
}

std::string Article(int bytes) { return bytes == 1 ? "an " : "a "; }

const char* AccessName(uc_mem_type type) {
    switch (type) {
        case UC_MEM_READ:
        case UC_MEM_READ_UNMAPPED:
        case UC_MEM_READ_PROT:
        case UC_MEM_READ_AFTER:
            return "read";
        case UC_MEM_WRITE:
        case UC_MEM_WRITE_UNMAPPED:
        case UC_MEM_WRITE_PROT:
            return "write";
        case UC_MEM_FETCH:
        case UC_MEM_FETCH_UNMAPPED:
        case UC_MEM_FETCH_PROT:
            return "fetch";
    }
    return "access";
}

// Where everything lives in the emulated machine for one scenario.
struct Layout {
    std::vector<Region> memory;   // the image first, then the table and the block
    std::vector<Region> windows;  // device windows
    Range stack;
    Range stop_page;

    // What is mapped apart from the image and the table, which never move.
    bool SameScenarioPages(const Layout& o) const {
        if (memory.back().pages != o.memory.back().pages || stack != o.stack || windows.size() != o.windows.size())
            return false;
        for (std::size_t i = 0; i < windows.size(); ++i)
            if (windows[i].pages != o.windows[i].pages) return false;
        return true;
    }
};

void AddRegion(Layout& layout, const std::string& name, Range bytes) {
    if (bytes.end > k4G) throw LayoutError(name + " at " + Hex(bytes.begin) + " does not end below 4 GiB");
    layout.memory.push_back({name, bytes, bytes.Pages()});
}

// The image's own regions: the same for every scenario.
Layout ImageLayout(const Image& image) {
    Layout layout;
    AddRegion(layout, "the image", {image.load_address, image.End()});
    if (image.ram_size > 0)
        AddRegion(layout, "the image's writable table",
                  {image.ram_address, static_cast<std::uint64_t>(image.ram_address) + image.ram_size});
    return layout;
}

// Throws LayoutError when two regions would share memory.
Layout PlanLayout(const Image& image, const sim::scenario::Scenario& scenario, std::uint64_t apic) {
    Layout layout = ImageLayout(image);
    const std::uint32_t block = scenario.host_block_address;
    AddRegion(layout, "the HostBlock", {block, static_cast<std::uint64_t>(block) + sim::core::kHostBlockSize});

    const std::uint64_t config = scenario.ConfigBase();
    const std::uint64_t config_end = config + sim::core::kConfigWindowSize;
    std::vector<Region>& windows = layout.windows;
    windows.push_back({"the configuration window", {config, std::min(config_end, k4G)}, {}});
    if (config_end > k4G) windows.push_back({"the configuration window", {0, config_end - k4G}, {}});
    const Range apic_page{apic, apic + sim::core::kApicPageSize};
    bool apic_in_window = false;
    for (Region& w : windows) {
        w.pages = w.bytes.Pages();
        if (w.pages.Contains(apic_page.begin, sim::core::kApicPageSize)) apic_in_window = true;
    }
    // A page inside the configuration window is served by it: the machine
    // decodes the window first, as the host engine does.
    if (!apic_in_window) windows.push_back({"the interrupt controller page", apic_page, apic_page});

    std::vector<const Region*> all;
    for (const Region& r : layout.memory) all.push_back(&r);
    for (const Region& w : windows) all.push_back(&w);
    for (std::size_t i = 0; i < all.size(); ++i)
        for (std::size_t j = i + 1; j < all.size(); ++j)
            if (all[i]->pages.Overlaps(all[j]->pages))
                throw LayoutError(all[i]->name + " (" + Hex(all[i]->bytes.begin) + " to " + Hex(all[i]->bytes.end - 1) +
                                  ") and " + all[j]->name + " (" + Hex(all[j]->bytes.begin) + " to " +
                                  Hex(all[j]->bytes.end - 1) +
                                  ") share memory pages, so the emulated machine cannot hold both");

    // The stack: a guard page, the stack, a gap page and the page of the stop address.
    constexpr std::uint64_t candidates[] = {0x00010000, 0x00200000, 0x01000000, 0x10000000,
                                            0x40000000, 0x80000000, 0xC0000000};
    for (std::uint64_t c : candidates) {
        const Range want{c - kPage, c + kStackSize + 2 * kPage + kPage};
        if (std::none_of(all.begin(), all.end(), [&](const Region* r) { return r->pages.Overlaps(want); })) {
            layout.stack = {c, c + kStackSize};
            layout.stop_page = {c + kStackSize + kPage, c + kStackSize + 2 * kPage};
            return layout;
        }
    }
    throw LayoutError("no room for the stack in the emulated machine beside the scenario's regions");
}

bool SameImage(const Image& a, const Image& b) {
    return a.load_address == b.load_address && a.entry == b.entry && a.ram_address == b.ram_address &&
           a.ram_size == b.ram_size && a.record_request == b.record_request && a.bytes == b.bytes;
}

// Guest RAM that this process owns: zeroed pages, written and read here
// directly, and served to the emulator through callbacks (uc_mmio_map).
// The emulator's own RAM would cost a check for self-modifying code, with
// allocations, on every store; callbacks cost far less, and the image never
// runs from this memory.
class Memory {
public:
    Memory() = default;
    explicit Memory(Range pages)
        : base_(pages.begin), bytes_(static_cast<std::uint8_t*>(std::aligned_alloc(kPage, pages.end - pages.begin))) {
        if (!bytes_) throw std::bad_alloc();
        std::memset(bytes_.get(), 0, pages.end - pages.begin);
    }
    std::uint8_t* Data() { return bytes_.get(); }
    std::uint8_t* At(std::uint64_t address) { return bytes_.get() + (address - base_); }
    void Rebase(std::uint64_t base) { base_ = base; }

private:
    struct Free {
        void operator()(std::uint8_t* p) const { std::free(p); }
    };
    std::uint64_t base_ = 0;
    std::unique_ptr<std::uint8_t, Free> bytes_;
};

class Engine;

// One device window: the offsets Unicorn hands over are relative to base.
struct Window {
    Engine* engine;
    std::uint64_t base;
};

// One mapping of a Memory: the offsets are relative to its first page.
struct Ram {
    Engine* engine;
    std::uint8_t* bytes;
};

// The pages of a memory region that hold bytes beside it, watched for accesses.
struct Guard {
    Engine* engine;
    bool callbacks;  // the pages are served by callbacks (Memory), not the emulator's RAM
};

// A translated block of the image as the engine follows it without a hook on
// every instruction (see Engine::Block).
struct Plan {
    std::uint32_t start = 0;
    std::uint32_t size = 0;
    // The instructions that run, by offset from start. The block may go on
    // after an rdmsr, but the engine restarts after it, so it ends the plan.
    std::vector<std::uint16_t> offsets;
    // ESP at each instruction's start, less ESP at the block's start.
    std::vector<std::int64_t> esp;
    // What the block hook needs, beside the vectors.
    std::uint16_t count = 0;  // offsets.size()
    std::uint16_t last = 0;   // offsets.back()
    std::int64_t lowest_esp = 0, highest_esp = 0;
    bool repeats = false;  // the first instruction starts with a repeat prefix
    bool ends_with_popf = false;
    bool exit_esp_known = true;  // ESP at the next block's start is
    std::int64_t exit_esp = 0;   // ESP at this one's plus exit_esp
};

// One emulated machine for one image, kept from run to run: the image is
// mapped read-only and executable once, so the emulator translates its code
// once and keeps the translation. Before every run the processor's registers
// go back to the emulator's power-on values, the HostBlock, the table and the
// stack are written afresh, and the pages that depend on the scenario (the
// block, the device windows, the stack) are mapped again only when they moved.
//
// A run is followed in one of two ways, with the same result:
//   - per translated block (the usual way): a block hook counts the block's
//     instructions and takes ESP at its start, each instruction's place and
//     stack effect decoded once (emu/x86_decode.h); only the instructions the
//     engine serves or ends the run at (rdmsr, wrmsr, hlt, jmp ., out, cpuid)
//     have a hook of their own. Because some access is watched, the
//     emulator keeps EIP at the instruction of every memory access, so a
//     fault inside a block names its instruction, and the figures are cut
//     back to it; the rest of that block still runs, its accesses ignored.
//   - per instruction: a hook on every instruction, as the profile needs, for
//     a block the decoder does not know (from then on for this image), a port
//     access the platform refuses, where the budget runs out inside a block,
//     and once the trap flag is set. The engine changes ways before the
//     block runs, so nothing is done twice.
class Engine {
public:
    explicit Engine(Image image) : image_(std::move(image)) {
        const Layout fixed = ImageLayout(image_);  // throws before anything is opened
        Check(uc::open(UC_ARCH_X86, UC_MODE_32, &uc_), "start");
        Check(uc::context_alloc(uc_, &power_on_), "keep the processor state");
        Check(uc::context_save(uc_, power_on_), "keep the processor state");
        const Region& img = fixed.memory[0];
        Check(uc::mem_map(uc_, img.pages.begin, img.pages.end - img.pages.begin, UC_PROT_READ | UC_PROT_EXEC),
              "map the image");
        Check(uc::mem_write(uc_, image_.load_address, image_.bytes.data(), image_.bytes.size()), "load the image");
        if (fixed.memory.size() > 1) {
            table_ = Memory(fixed.memory[1].pages);
            MapMemory(table_ram_, table_, fixed.memory[1].pages);
        }
        plan_at_.assign(image_.bytes.size(), nullptr);
        site_at_.assign(image_.bytes.size(), InsnKind::kUnsupported);
        AddHook(UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Engine::OnInvalid), 1, 0);
        AddHook(UC_HOOK_INTR, reinterpret_cast<void*>(&Engine::OnInterrupt), 1, 0);
        AddHook(UC_HOOK_INSN, reinterpret_cast<void*>(&Engine::OnOut), 1, 0, UC_X86_INS_OUT);
        AddHook(UC_HOOK_INSN, reinterpret_cast<void*>(&Engine::OnIn), 1, 0, UC_X86_INS_IN);
        AddHook(UC_HOOK_INSN, reinterpret_cast<void*>(&Engine::OnCpuid), 1, 0, UC_X86_INS_CPUID);
        per_block_hooks_.push_back(AddHook(UC_HOOK_BLOCK, reinterpret_cast<void*>(&Engine::OnBlock), 1, 0));
        // Kept in both ways of following a run: it is no site and no per-instruction hook.
        if (image_.record_request)
            AddHook(UC_HOOK_CODE, reinterpret_cast<void*>(&Engine::OnRecordRequest), *image_.record_request,
                    *image_.record_request);
    }

    ~Engine() {
        if (power_on_ != nullptr) uc::context_free(power_on_);
        if (uc_ != nullptr) uc::close(uc_);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    const Image& TheImage() const { return image_; }

    ImageRun Run(const sim::scenario::Scenario& scenario, sim::core::Platform& platform, const ImageOptions& options) {
        sim::core::Machine machine(platform, scenario.ConfigBase());
        Layout layout = PlanLayout(image_, scenario, machine.ApicBase());
        MapScenarioPages(std::move(layout));
        scenario_ = &scenario;
        platform_ = &platform;
        machine_ = &machine;
        options_ = options;
        if (options_.sites != nullptr) options_.sites->clear();
        if (options_.profile != nullptr) PerInstruction();
        ip_ = 0;
        last_insn_ = 0;
        fault_ip_ = 0;
        block_ = nullptr;
        after_popf_ = false;
        split_ = {};
        stats_ = {};
        end_.reset();
        fault_.clear();
        Prepare();
        Call();
        if (per_instruction_ && !stay_per_instruction_) PerBlock();
        ImageRun out = Finish();
        machine_ = nullptr;
        platform_ = nullptr;
        scenario_ = nullptr;
        return out;
    }

private:
    // ---- the pages of a scenario ----

    void MapScenarioPages(Layout layout) {
        if (layout_ && layout_->SameScenarioPages(layout)) {
            layout_ = std::move(layout);  // the same pages; the names and byte ranges may differ
            return;
        }
        if (layout_) {
            for (uc_hook h : guard_hooks_) uc::hook_del(uc_, h);
            guard_hooks_.clear();
            const Region& block = layout_->memory.back();
            Check(uc::mem_unmap(uc_, block.pages.begin, block.pages.end - block.pages.begin), "unmap the block");
            Check(uc::mem_unmap(uc_, layout_->stack.begin, layout_->stack.end - layout_->stack.begin),
                  "unmap the stack");
            Check(uc::mem_unmap(uc_, layout_->stop_page.begin, kPage), "unmap the stop page");
            for (const Region& w : layout_->windows)
                Check(uc::mem_unmap(uc_, w.pages.begin, w.pages.end - w.pages.begin), "unmap a device window");
            window_data_.clear();
            guard_data_.clear();
            layout_.reset();
        }
        const Region& block = layout.memory.back();
        block_memory_ = Memory(block.pages);
        MapMemory(block_ram_, block_memory_, block.pages);
        stack_.Rebase(layout.stack.begin);
        MapMemory(stack_ram_, stack_, layout.stack);
        Check(uc::mem_map(uc_, layout.stop_page.begin, kPage, UC_PROT_READ | UC_PROT_EXEC), "map the stop page");
        for (const Region& w : layout.windows) {
            window_data_.push_back({this, w.pages.begin});
            Window* data = &window_data_.back();
            Check(uc::mmio_map(uc_, w.pages.begin, w.pages.end - w.pages.begin, &Engine::OnMmioRead, data,
                               &Engine::OnMmioWrite, data),
                  "map a device window");
        }
        // The bytes that share a page with a region but are not part of it.
        // The HostBlock always has them, so there is always such a hook, and
        // with it the emulator keeps EIP at the instruction of every memory
        // access.
        for (std::size_t i = 0; i < layout.memory.size(); ++i) {
            const std::vector<Range> ranges = GuardedRanges(layout.memory[i]);
            if (ranges.empty()) continue;
            guard_data_.push_back({this, i > 0});  // all but the image are served by callbacks
            for (const Range& watched : ranges)
                guard_hooks_.push_back(AddHook(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE,
                                               reinterpret_cast<void*>(&Engine::OnGuard), watched.begin,
                                               watched.end - 1, -1, &guard_data_.back()));
        }
        layout_ = std::move(layout);
    }

    // The accesses to watch beside a region: hooks match on an access's first
    // byte, so they start early enough to see one that begins inside and ends
    // beyond, and, for memory served by callbacks, the read whose aligned
    // halves reach beyond (up to 8 bytes each).
    static std::vector<Range> GuardedRanges(const Region& r) {
        std::vector<Range> ranges;
        if (r.pages.begin < r.bytes.begin) ranges.push_back({r.pages.begin, std::min(r.bytes.begin + 8, r.bytes.end)});
        if (r.bytes.end < r.pages.end) {
            const Range upper{r.bytes.end - std::min<std::uint64_t>(15, r.bytes.end - r.bytes.begin), r.pages.end};
            if (!ranges.empty() && ranges[0].end >= upper.begin)
                ranges[0] = r.pages;
            else
                ranges.push_back(upper);
        }
        return ranges;
    }

    void MapMemory(Ram& ram, Memory& memory, Range pages) {
        ram = {this, memory.Data()};
        Check(uc::mmio_map(uc_, pages.begin, pages.end - pages.begin, &Engine::OnRamRead, &ram, &Engine::OnRamWrite,
                           &ram),
              "map memory");
    }

    void Check(uc_err err, const char* what) {
        if (err != UC_ERR_OK)
            throw std::runtime_error(std::string("the emulator failed to ") + what + ": " + uc::strerror(err));
    }

    uc_hook AddHook(int type, void* callback, std::uint64_t begin, std::uint64_t end, int arg = -1,
                    void* data = nullptr) {
        uc_hook h;
        if (data == nullptr) data = this;
        const uc_err err = arg < 0 ? uc::hook_add(uc_, &h, type, callback, data, begin, end)
                                   : uc::hook_add(uc_, &h, type, callback, data, begin, end, arg);
        Check(err, "hook the processor");
        return h;
    }

    // Memory as the module finds it at entry: the block as the caller wrote it;
    // nothing clears RAM before the module runs, so its table and the stack
    // start with a pattern, so that a read before a write shows.
    // The memory is the engine's own, and written here directly.
    void Prepare() {
        std::memcpy(block_memory_.At(scenario_->host_block_address), scenario_->host_block.data(),
                    sim::core::kHostBlockSize);
        if (image_.ram_size > 0) std::memset(table_.At(image_.ram_address), kUnclearedRam, image_.ram_size);
        std::memset(stack_.Data(), kUnclearedRam, kStackSize);
        Check(uc::context_restore(uc_, power_on_), "reset the processor");
    }

    std::uint32_t StopAddress() const { return static_cast<std::uint32_t>(layout_->stop_page.begin); }

    void Call() {
        // cdecl: the argument above the return address; ESP + 4 16-byte aligned.
        const std::uint32_t esp = static_cast<std::uint32_t>(layout_->stack.end) - 20;
        const std::uint32_t frame[2] = {StopAddress(), scenario_->host_block_address};
        std::memcpy(stack_.At(esp), frame, sizeof frame);
        const std::pair<int, std::uint32_t> regs[] = {{UC_X86_REG_ESP, esp},  {UC_X86_REG_EBP, kEbp},
                                                      {UC_X86_REG_EBX, kEbx}, {UC_X86_REG_ESI, kEsi},
                                                      {UC_X86_REG_EDI, kEdi}, {UC_X86_REG_EFLAGS, 0x2}};
        for (const auto& [reg, value] : regs) {
            std::uint32_t v = value;
            Check(uc::reg_write(uc_, reg, &v), "set a register");
        }
        stats_.entry_esp = esp;
        stats_.lowest_esp = esp;
        esp_follows_ = true;
        next_esp_ = esp;
        std::uint32_t from = image_.entry;
        uc_err err;
        // A block hook stops the emulator before its block runs when the
        // engine must change first; the run goes on from that block.
        while ((err = uc::emu_start(uc_, from, StopAddress(), 0, 0)) == UC_ERR_OK && !end_ &&
               change_ != Change::kNone) {
            from = resume_at_;
            MakeChange();
        }
        change_ = Change::kNone;
        if (err != UC_ERR_OK && !end_) {
            Fault("the emulator stopped at the instruction at " + Hex(CurrentIp()) + ": " + uc::strerror(err));
        }
        if (!end_) {
            const std::uint32_t eip = Reg(UC_X86_REG_EIP);
            if (eip == StopAddress()) {
                CheckReturn();
            } else {
                Fault("the emulation ended at " + Hex(eip) + " without reaching an end of the run");
            }
        }
    }
    // The caller's view of the return: cdecl leaves ESP past the return
    // address, keeps EBX, ESI, EDI and EBP, and clears the direction flag.
    void CheckReturn() {
        std::vector<std::string> broken;
        if (Reg(UC_X86_REG_ESP) != stats_.entry_esp + 4)
            broken.push_back("ESP is " + Hex(Reg(UC_X86_REG_ESP)) + " instead of " + Hex(stats_.entry_esp + 4));
        const std::pair<int, std::pair<const char*, std::uint32_t>> kept[] = {{UC_X86_REG_EBX, {"EBX", kEbx}},
                                                                              {UC_X86_REG_ESI, {"ESI", kEsi}},
                                                                              {UC_X86_REG_EDI, {"EDI", kEdi}},
                                                                              {UC_X86_REG_EBP, {"EBP", kEbp}}};
        for (const auto& [reg, what] : kept)
            if (Reg(reg) != what.second) broken.push_back(std::string(what.first) + " was not preserved");
        if (Reg(UC_X86_REG_EFLAGS) & 0x400) broken.push_back("the direction flag is set");
        if (broken.empty()) {
            end_ = sim::core::EndHow::kReturn;
            return;
        }
        std::string m = "LinkInitEntry returned against the calling convention:";
        for (const std::string& b : broken) m += " " + b + ";";
        m.pop_back();
        Fault(m);
    }

    ImageRun Finish() {
        ImageRun out;
        out.result.events = std::move(machine_->Events());
        out.result.how = end_.value_or(sim::core::EndHow::kFault);
        out.result.fault = fault_;
        out.result.block_address = scenario_->host_block_address;
        std::memcpy(out.result.block.data(), block_memory_.At(scenario_->host_block_address),
                    sim::core::kHostBlockSize);
        out.stats = stats_;
        return out;
    }

    // ---- the two ways of following a run ----

    enum class Change { kNone, kHookSites, kPerInstruction, kPerInstructionForGood };

    // Stops before the block at start, whose hook asks, to change the engine
    // first. (EIP is not always at start then: the run resumes there.)
    void Ask(Change change, std::uint32_t start) {
        change_ = std::max(change_, change);
        resume_at_ = start;
        uc::emu_stop(uc_);
    }

    void MakeChange() {
        if (change_ == Change::kHookSites) {
            for (std::uint32_t at : unhooked_sites_) HookSite(at);
            unhooked_sites_.clear();
        } else {
            if (change_ == Change::kPerInstructionForGood) stay_per_instruction_ = true;
            PerInstruction();
            ip_ = last_insn_;  // the instruction before, for the rule of repeated string instructions
        }
        change_ = Change::kNone;
    }

    // The emulator compiles hooks into the code it translates: a change of
    // hooks takes effect on code translated afresh. A deleted hook is
    // dropped when an emulation ends, so a short one at the stop address
    // follows each change.
    void Retranslate() {
        const std::uint32_t stop = StopAddress();
        Check(uc::emu_start(uc_, stop, stop, 0, 0), "drop its hooks");
        Check(uc::flush_translations(uc_), "translate again");
    }

    void HookSite(std::uint32_t at) {
        if (!site_hooks_.emplace(at, AddHook(UC_HOOK_CODE, reinterpret_cast<void*>(&Engine::OnSite), at, at)).second)
            return;
        per_block_hooks_.push_back(site_hooks_[at]);
        Check(uc::remove_translations(uc_, at, static_cast<std::uint64_t>(at) + 1), "translate again");
    }

    void PerInstruction() {
        if (per_instruction_) return;
        for (uc_hook h : per_block_hooks_) uc::hook_del(uc_, h);
        per_block_hooks_.clear();
        site_hooks_.clear();
        unhooked_sites_.clear();  // PerBlock hooks every site known
        code_hook_ = AddHook(UC_HOOK_CODE, reinterpret_cast<void*>(&Engine::OnCode), 1, 0);
        per_instruction_ = true;
        Retranslate();
    }

    void PerBlock() {
        uc::hook_del(uc_, code_hook_);
        per_instruction_ = false;
        per_block_hooks_.push_back(AddHook(UC_HOOK_BLOCK, reinterpret_cast<void*>(&Engine::OnBlock), 1, 0));
        for (std::size_t i = 0; i < site_at_.size(); ++i)
            if (site_at_[i] != InsnKind::kUnsupported) HookSite(image_.load_address + static_cast<std::uint32_t>(i));
        Retranslate();
    }

    // The plan of the block at start, made the first time it runs; nullptr
    // when the decoder does not know all of it.
    const Plan* PlanFor(std::uint32_t start, std::uint32_t size) {
        const std::uint64_t offset = static_cast<std::uint64_t>(start) - image_.load_address;
        if (start < image_.load_address || offset + size > image_.bytes.size()) return nullptr;
        if (const Plan* p = plan_at_[offset]; p != nullptr && p->size == size) return p;
        return MakePlan(start, size);
    }

    [[gnu::noinline]] const Plan* MakePlan(std::uint32_t start, std::uint32_t size) {
        const std::uint64_t offset = static_cast<std::uint64_t>(start) - image_.load_address;
        Plan plan;
        plan.start = start;
        plan.size = size;
        plan_refused_port_ = false;
        const std::uint8_t* bytes = image_.bytes.data();
        std::uint64_t at = offset;
        std::int64_t esp = 0;
        while (at < offset + size) {
            const DecodedInsn d = DecodeInsn(bytes + at, image_.bytes.size() - at);
            if (d.kind == InsnKind::kRefusedPort) plan_refused_port_ = true;
            if (d.kind == InsnKind::kUnsupported || d.kind == InsnKind::kRefusedPort || at + d.length > offset + size)
                return nullptr;
            plan.offsets.push_back(static_cast<std::uint16_t>(at - offset));
            plan.esp.push_back(esp);
            plan.lowest_esp = std::min(plan.lowest_esp, esp);
            plan.highest_esp = std::max(plan.highest_esp, esp);
            at += d.length;
            const bool last = at == offset + size;
            if (d.kind >= InsnKind::kRdmsr) {
                if (site_at_[at - d.length] == InsnKind::kUnsupported) {
                    site_at_[at - d.length] = d.kind;
                    unhooked_sites_.push_back(static_cast<std::uint32_t>(image_.load_address + at - d.length));
                }
                if (d.kind == InsnKind::kRdmsr) break;
                // The others of these end the block in the emulator, or must be taken as if they did.
                if (!last && d.kind != InsnKind::kOut && d.kind != InsnKind::kCpuid) return nullptr;
            }
            if (d.kind == InsnKind::kPopf) {
                if (!last) return nullptr;
                plan.ends_with_popf = true;
            }
            // What the last instruction does to ESP shows at the next block's start.
            if (!d.esp_known && !last) return nullptr;
            plan.exit_esp_known = d.esp_known;
            esp += d.esp_delta;
        }
        if (plan.offsets.empty() || plan.offsets.size() > 0xFFFF) return nullptr;
        plan.count = static_cast<std::uint16_t>(plan.offsets.size());
        plan.last = plan.offsets.back();
        plan.repeats = bytes[offset] == 0xF3 || bytes[offset] == 0xF2;
        plan.exit_esp = esp;
        plans_.push_back(std::move(plan));
        plan_at_[offset] = &plans_.back();
        return &plans_.back();
    }

    // The block hook, before the block runs: the figures for all its instructions at once.
    void Block(std::uint32_t start, std::uint32_t size) {
        if (per_instruction_ || end_) return;
        if (start == StopAddress()) {
            uc::emu_stop(uc_);
            return;
        }
        const Plan* plan = PlanFor(start, size);
        if (plan == nullptr) {
            // Code inside the image that the decoder does not know stays so;
            // anything else ends the run as a fault.
            const bool inside =
                start >= image_.load_address && start + static_cast<std::uint64_t>(size) <= image_.End();
            Ask(inside && !plan_refused_port_ ? Change::kPerInstructionForGood : Change::kPerInstruction, start);
            return;
        }
        if (!unhooked_sites_.empty()) {
            Ask(Change::kHookSites, start);
            return;
        }
        if (after_popf_) {
            after_popf_ = false;
            if (Reg(UC_X86_REG_EFLAGS) & 0x100) {  // the trap flag: a trap after every instruction
                Ask(Change::kPerInstruction, start);
                return;
            }
        }
        // A repeated string instruction comes back to its own address once per
        // unit, as a block of its own: it counts once.
        const bool again = plan->repeats && start == last_insn_;
        const std::uint64_t counted = plan->count - (again ? 1 : 0);
        if (stats_.instructions + counted > options_.instruction_budget) {
            Ask(Change::kPerInstruction, start);  // the budget runs out inside this block
            return;
        }
        block_ = plan;
        block_instructions_ = stats_.instructions;
        block_lowest_esp_ = stats_.lowest_esp;
        block_again_ = again;
        block_esp_ = esp_follows_ ? next_esp_ : Reg(UC_X86_REG_ESP);
        stats_.instructions += counted;
        if (block_esp_ + plan->lowest_esp >= 0 && block_esp_ + plan->highest_esp <= 0xFFFFFFFF) {
            stats_.lowest_esp = std::min(stats_.lowest_esp, static_cast<std::uint32_t>(block_esp_ + plan->lowest_esp));
        } else {
            LowestUpTo(plan->count - 1u);  // ESP wraps within the block
        }
        last_insn_ = start + plan->last;
        after_popf_ = plan->ends_with_popf;
        // The next block hook comes after this block ran to its end (or to
        // its rdmsr, after which the engine restarts): ESP follows from here.
        esp_follows_ = plan->exit_esp_known;
        next_esp_ = static_cast<std::uint32_t>(block_esp_ + plan->exit_esp);
    }

    void LowestUpTo(std::size_t k) {
        for (std::size_t i = 0; i <= k; ++i)
            stats_.lowest_esp = std::min(stats_.lowest_esp, static_cast<std::uint32_t>(block_esp_ + block_->esp[i]));
    }

    // A fault at the instruction at ip of the block under way: the figures as
    // an instruction by instruction run gives them, up to that instruction.
    void CutAt(std::uint32_t ip) {
        if (per_instruction_ || block_ == nullptr) return;
        const auto k = std::find(block_->offsets.begin(), block_->offsets.end(), ip - block_->start);
        if (ip < block_->start || k == block_->offsets.end()) return;
        const std::size_t i = static_cast<std::size_t>(k - block_->offsets.begin());
        stats_.instructions = block_instructions_ + i + 1 - (block_again_ ? 1 : 0);
        stats_.lowest_esp = block_lowest_esp_;
        LowestUpTo(i);
    }

    // The instruction that makes the access under way.
    std::uint32_t CurrentIp() { return per_instruction_ ? ip_ : Reg(UC_X86_REG_EIP); }

    // After the end, the rest of the block still runs; what it does is not done.
    bool Ignored() { return end_ && CurrentIp() != fault_ip_; }

    // ---- small utilities ----

    std::uint32_t Reg(int reg) {
        std::uint32_t v = 0;
        uc::reg_read(uc_, reg, &v);
        return v;
    }
    void SetReg(int reg, std::uint32_t v) { uc::reg_write(uc_, reg, &v); }

    void Fault(const std::string& message) {
        if (!end_) {
            end_ = sim::core::EndHow::kFault;
            fault_ = message;
        }
        uc::emu_stop(uc_);
    }

    // A fault of the instruction at ip.
    void FaultAt(std::uint32_t ip, const std::string& message) {
        if (!end_) {
            CutAt(ip);
            fault_ip_ = ip;
        }
        Fault(message);
    }

    void End(sim::core::EndHow how) {
        if (!end_) end_ = how;
        uc::emu_stop(uc_);
    }

    std::string Access(const char* what, std::uint64_t address, int size, std::uint32_t ip) const {
        return std::string("a ") + what + " of " + std::to_string(size) + (size == 1 ? " byte" : " bytes") + " at " +
               Hex(address) + " by the instruction at " + Hex(ip);
    }

    // ---- hooks ----

    static void OnBlock(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
        static_cast<Engine*>(user)->Block(static_cast<std::uint32_t>(address), size);
    }

    static void OnCode(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
        static_cast<Engine*>(user)->Code(address, size);
    }

    // The hook of every instruction, when the run is followed so.
    void Code(std::uint64_t address, std::uint32_t size) {
        if (!per_instruction_) return;
        const std::uint32_t previous = ip_;
        ip_ = static_cast<std::uint32_t>(address);
        if (ip_ == StopAddress()) {  // normally uc_emu_start stops here before any hook
            uc::emu_stop(uc_);
            return;
        }
        // An undecodable instruction comes with a size no instruction has; the
        // emulator reports it once the hook returns.
        const std::uint32_t length = size <= 15 ? size : 1;
        if (address < image_.load_address || address + length > image_.End()) {
            Fault("execution left the image: the instruction at " + Hex(address) + " is outside it (" +
                  Hex(image_.load_address) + " to " + Hex(image_.End() - 1) + ")");
            return;
        }
        const std::uint8_t* insn = image_.bytes.data() + (address - image_.load_address);
        const std::uint8_t b1 = length > 1 ? insn[1] : 0;
        // A repeated string instruction comes back to its own address once per unit.
        if (!(ip_ == previous && (insn[0] == 0xF3 || insn[0] == 0xF2) && IsStringOp(insn, length))) {
            ++stats_.instructions;
            if (options_.profile != nullptr) ++(*options_.profile)[ip_];
        }
        if (stats_.instructions > options_.instruction_budget) {
            Fault("the instruction budget of " + std::to_string(options_.instruction_budget) +
                  " instructions ran out at " + Hex(address));
            return;
        }
        stats_.lowest_esp = std::min(stats_.lowest_esp, Reg(UC_X86_REG_ESP));
        if (insn[0] == 0xEB && b1 == 0xFE) {
            Serve(InsnKind::kJmpSelf);
        } else if (insn[0] == 0xF4) {
            Serve(InsnKind::kHlt);
        } else if (insn[0] == 0x0F && b1 == 0x32) {
            Serve(InsnKind::kRdmsr);
        } else if (insn[0] == 0x0F && b1 == 0x30) {
            Serve(InsnKind::kWrmsr);
        }
    }

    static void OnSite(uc_engine*, std::uint64_t address, std::uint32_t, void* user) {
        auto* e = static_cast<Engine*>(user);
        if (e->per_instruction_) return;
        if (e->end_) {
            uc::emu_stop(e->uc_);
            return;
        }
        e->ip_ = static_cast<std::uint32_t>(address);
        e->Serve(e->site_at_[address - e->image_.load_address]);
    }

    // The first instruction of the request recording function. The image
    // build optimises across files, which gives the module's own functions
    // register arguments: the kind arrives in CL (then ctx in EDX, the block
    // on the stack); the tests that hold both engines to the same requests
    // catch a build that passes it elsewhere. The module records kinds 1..6
    // only; nothing else is one.
    static void OnRecordRequest(uc_engine*, std::uint64_t, std::uint32_t, void* user) {
        auto* e = static_cast<Engine*>(user);
        if (e->end_ || e->platform_ == nullptr) return;
        const auto kind = static_cast<std::uint8_t>(e->Reg(UC_X86_REG_ECX));
        if (kind >= 1 && kind <= 6) e->platform_->ResetRequestNoted(kind);
    }

    // The instructions the engine serves or ends the run at, at ip_.
    void Serve(InsnKind kind) {
        switch (kind) {
            case InsnKind::kJmpSelf:
                End(sim::core::EndHow::kFatal);
                break;  // jmp . : the fatal stop
            case InsnKind::kHlt:
                End(sim::core::EndHow::kHalt);
                break;  // the warm reset's halt
            case InsnKind::kRdmsr: {
                Before();
                const std::uint64_t v = machine_->ReadMsr(Reg(UC_X86_REG_ECX));
                Note(ip_);
                SetReg(UC_X86_REG_EAX, static_cast<std::uint32_t>(v));
                SetReg(UC_X86_REG_EDX, static_cast<std::uint32_t>(v >> 32));
                SetReg(UC_X86_REG_EIP, ip_ + 2);
                break;
            }
            case InsnKind::kWrmsr: {
                const std::uint32_t msr = Reg(UC_X86_REG_ECX);
                const std::uint64_t v = static_cast<std::uint64_t>(Reg(UC_X86_REG_EDX)) << 32 | Reg(UC_X86_REG_EAX);
                const std::uint32_t apic_before = machine_->ApicBase();
                Before();
                machine_->WriteMsr(msr, v);
                Note(ip_);
                // The interrupt controller page stays where it was mapped.
                if (msr == kApicBaseMsr && machine_->ApicBase() != apic_before) {
                    FaultAt(ip_, "the wrmsr at " + Hex(ip_) + " moves the interrupt controller page from " +
                                     Hex(apic_before) + " to " + Hex(machine_->ApicBase()) +
                                     ", which the emulated machine cannot follow");
                    return;
                }
                SetReg(UC_X86_REG_EIP, ip_ + 2);
                break;
            }
            default:
                break;  // out and cpuid: their own hooks serve them, naming ip_
        }
    }

    static bool OnInvalid(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* user) {
        auto* e = static_cast<Engine*>(user);
        std::string why;
        switch (type) {
            case UC_MEM_WRITE_PROT:
                why = ", which is read-only";
                break;
            case UC_MEM_FETCH_PROT:
                why = ", which is not executable";
                break;
            default:
                why = ", where nothing is mapped";
                break;
        }
        if (type == UC_MEM_FETCH_UNMAPPED || type == UC_MEM_FETCH_PROT) {
            // The fetch of the next block: named after the last instruction that ran.
            const std::uint32_t ip = e->per_instruction_ ? e->ip_ : e->last_insn_;
            e->Fault(e->Access(AccessName(type), address, size, ip) + why);
        } else {
            const std::uint32_t ip = e->CurrentIp();
            e->FaultAt(ip, e->Access(AccessName(type), address, size, ip) + why);
        }
        return false;
    }

    static bool OnGuard(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* user) {
        const auto* guard = static_cast<Guard*>(user);
        Engine* e = guard->engine;
        // Memory served by callbacks takes an unaligned read as two aligned
        // ones, each shown here after the read itself: those are not the
        // module's accesses. (The emulator's RAM splits only a read across
        // pages, and so does memory served by callbacks.)
        Split& split = e->split_;
        if (type == UC_MEM_READ && split.left > 0 && address == split.next && size == split.size) {
            split.next += static_cast<std::uint64_t>(size);
            --split.left;
            return true;
        }
        split.left = 0;
        if (type == UC_MEM_READ && guard->callbacks && (address & (size - 1)) != 0 &&
            (address & (kPage - 1)) + size <= kPage)
            split = {address & ~static_cast<std::uint64_t>(size - 1), size, 2};
        for (const Region& r : e->layout_->memory)
            if (r.bytes.Contains(address, static_cast<std::uint64_t>(size))) return true;
        const std::uint32_t ip = e->CurrentIp();
        e->FaultAt(ip, e->Access(AccessName(type), address, size, ip) + ", beside " + e->RegionAt(address) +
                           " but outside it");
        return true;
    }

    static std::uint64_t OnRamRead(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
        const std::uint8_t* p = static_cast<Ram*>(user)->bytes + offset;
        switch (size) {
            case 1:
                return *p;
            case 2: {
                std::uint16_t v;
                std::memcpy(&v, p, 2);
                return v;
            }
            case 4: {
                std::uint32_t v;
                std::memcpy(&v, p, 4);
                return v;
            }
            default: {
                std::uint64_t v;
                std::memcpy(&v, p, 8);
                return v;
            }
        }
    }

    static void OnRamWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
        auto* ram = static_cast<Ram*>(user);
        if (ram->engine->Ignored()) return;
        std::uint8_t* p = ram->bytes + offset;
        switch (size) {
            case 1:
                *p = static_cast<std::uint8_t>(value);
                break;
            case 2: {
                const auto v = static_cast<std::uint16_t>(value);
                std::memcpy(p, &v, 2);
                break;
            }
            case 4: {
                const auto v = static_cast<std::uint32_t>(value);
                std::memcpy(p, &v, 4);
                break;
            }
            default:
                std::memcpy(p, &value, 8);
                break;
        }
    }

    void Before() {
        if (!options_.before_access) return;
        sim::core::HostBlockBytes now;
        std::memcpy(now.data(), block_memory_.At(scenario_->host_block_address), now.size());
        options_.before_access(now);
    }

    // The site of every event the last access added to the trace.
    void Note(std::uint32_t ip) {
        if (options_.sites == nullptr) return;
        std::uint64_t count = stats_.instructions;
        if (!per_instruction_ && block_ != nullptr && ip >= block_->start) {
            const auto k = std::find(block_->offsets.begin(), block_->offsets.end(), ip - block_->start);
            if (k != block_->offsets.end())
                count = block_instructions_ + static_cast<std::uint64_t>(k - block_->offsets.begin()) + 1 -
                        (block_again_ ? 1 : 0);
        }
        while (options_.sites->size() < machine_->Events().size()) options_.sites->push_back({ip, count});
    }

    std::string RegionAt(std::uint64_t address) const {
        for (const Region& r : layout_->memory)
            if (r.pages.Contains(address, 1)) return r.name;
        return "a mapped region";
    }

    static void OnInterrupt(uc_engine*, std::uint32_t number, void* user) {
        auto* e = static_cast<Engine*>(user);
        // The emulator has EIP at the instruction that raised it.
        const std::uint32_t ip = e->CurrentIp();
        e->FaultAt(ip, "the processor raised exception or interrupt " + std::to_string(number) +
                           " at the instruction at " + Hex(ip));
    }

    static void OnOut(uc_engine*, std::uint32_t port, int size, std::uint32_t value, void* user) {
        auto* e = static_cast<Engine*>(user);
        if (e->end_) return;
        if (size != 1) {
            e->FaultAt(e->ip_, Article(size) + std::to_string(size * 8) + "-bit output to port " + Hex(port) +
                                   " by the instruction at " + Hex(e->ip_) + ": the platform takes only byte outputs");
            return;
        }
        e->Before();
        e->machine_->PortOut8(static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value));
        e->Note(e->ip_);
    }

    static std::uint32_t OnIn(uc_engine*, std::uint32_t port, int size, void* user) {
        auto* e = static_cast<Engine*>(user);
        e->FaultAt(e->ip_, Article(size) + std::to_string(size * 8) + "-bit input from port " + Hex(port) +
                               " by the instruction at " + Hex(e->ip_) + ": the platform has no port to read");
        return 0xFFFFFFFF;
    }

    static int OnCpuid(uc_engine*, void* user) {
        auto* e = static_cast<Engine*>(user);
        if (e->end_) return 1;
        e->Before();
        const auto r = e->machine_->Cpuid(e->Reg(UC_X86_REG_EAX), e->Reg(UC_X86_REG_ECX));
        e->Note(e->ip_);
        e->SetReg(UC_X86_REG_EAX, r[0]);
        e->SetReg(UC_X86_REG_EBX, r[1]);
        e->SetReg(UC_X86_REG_ECX, r[2]);
        e->SetReg(UC_X86_REG_EDX, r[3]);
        return 1;  // served here; the emulator's own cpuid is skipped
    }

    static std::uint64_t OnMmioRead(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
        auto* w = static_cast<Window*>(user);
        Engine* e = w->engine;
        if (e->Ignored()) return 0xFFFFFFFF;
        const std::uint32_t address = static_cast<std::uint32_t>(w->base + offset);
        e->Before();
        std::uint32_t v;
        const bool served = e->machine_->MmioRead(address, size * 8, v);
        e->Note(e->CurrentIp());
        if (!served) {
            const std::uint32_t ip = e->CurrentIp();
            e->FaultAt(ip, e->machine_->Refusal() + " (the instruction at " + Hex(ip) + ")");
            return 0xFFFFFFFF;
        }
        return v;
    }

    static void OnMmioWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
        auto* w = static_cast<Window*>(user);
        Engine* e = w->engine;
        if (e->Ignored()) return;
        const std::uint32_t address = static_cast<std::uint32_t>(w->base + offset);
        e->Before();
        const bool served = e->machine_->MmioWrite(address, size * 8, static_cast<std::uint32_t>(value));
        e->Note(e->CurrentIp());
        if (!served) {
            const std::uint32_t ip = e->CurrentIp();
            e->FaultAt(ip, e->machine_->Refusal() + " (the instruction at " + Hex(ip) + ")");
        }
    }

    Image image_;
    Memory table_;
    Memory block_memory_;
    Memory stack_{Range{0, kStackSize}};  // based at 0 until the first layout places it
    Ram table_ram_{}, block_ram_{}, stack_ram_{};
    uc_engine* uc_ = nullptr;
    uc_context* power_on_ = nullptr;  // the registers as the emulator starts them
    std::optional<Layout> layout_;    // what is mapped now
    std::vector<uc_hook> guard_hooks_;
    std::deque<Guard> guard_data_;
    std::deque<Window> window_data_;

    // How runs are followed, and what the engine learnt of the image.
    bool per_instruction_ = false;       // else per block
    bool stay_per_instruction_ = false;  // the image has code the decoder does not know
    uc_hook code_hook_ = 0;
    std::vector<uc_hook> per_block_hooks_;  // the block hook and the site hooks
    std::map<std::uint32_t, uc_hook> site_hooks_;
    std::vector<InsnKind> site_at_;              // by offset into the image: what the engine serves there
    std::vector<std::uint32_t> unhooked_sites_;  // found in a new plan, to hook before it runs
    std::deque<Plan> plans_;                     // stable addresses
    std::vector<const Plan*> plan_at_;           // by offset into the image
    Change change_ = Change::kNone;
    bool plan_refused_port_ = false;  // the last plan not made holds a port access the platform refuses
    std::uint32_t resume_at_ = 0;

    // The run under way.
    const sim::scenario::Scenario* scenario_ = nullptr;
    sim::core::Platform* platform_ = nullptr;
    sim::core::Machine* machine_ = nullptr;
    ImageOptions options_;
    std::uint32_t ip_ = 0;         // per instruction: the instruction being executed; per block: the last served
    std::uint32_t last_insn_ = 0;  // per block: the last instruction of the block under way
    std::uint32_t fault_ip_ = 0;   // the instruction that ended the run
    const Plan* block_ = nullptr;  // per block: the block under way, and the figures at its start
    std::uint64_t block_instructions_ = 0;
    std::uint32_t block_lowest_esp_ = 0;
    std::uint32_t block_esp_ = 0;
    bool block_again_ = false;
    bool esp_follows_ = false;  // per block: ESP at the next block's start is next_esp_
    std::uint32_t next_esp_ = 0;
    bool after_popf_ = false;
    struct Split {
        std::uint64_t next = 0;
        int size = 0;
        int left = 0;
    } split_;
    ImageStats stats_;
    std::optional<sim::core::EndHow> end_;
    std::string fault_;
};

// The engines of this thread, the most recently used last: a handful, for the
// images a process runs (usually one).
constexpr std::size_t kKeptEngines = 4;

std::vector<std::unique_ptr<Engine>>& Engines() {
    thread_local std::vector<std::unique_ptr<Engine>> engines;
    return engines;
}

Engine& EngineFor(const Image& image) {
    std::vector<std::unique_ptr<Engine>>& engines = Engines();
    for (auto it = engines.begin(); it != engines.end(); ++it) {
        if (!SameImage((*it)->TheImage(), image)) continue;
        std::rotate(it, it + 1, engines.end());
        return *engines.back();
    }
    auto fresh = std::make_unique<Engine>(image);
    if (engines.size() == kKeptEngines) engines.erase(engines.begin());
    engines.push_back(std::move(fresh));
    return *engines.back();
}

}  // namespace

ImageRun RunImageEngine(const Image& image, const sim::scenario::Scenario& scenario, sim::core::Platform& platform,
                        const ImageOptions& options) {
    Engine& engine = EngineFor(image);
    try {
        return engine.Run(scenario, platform, options);
    } catch (const LayoutError&) {
        throw;  // refused before anything changed
    } catch (...) {
        // The emulator failed half way through a change of the machine: start the next run afresh.
        std::erase_if(Engines(), [&](const std::unique_ptr<Engine>& e) { return e.get() == &engine; });
        throw;
    }
}

ImageRun RunImageEngine(const Image& image, const sim::scenario::Scenario& scenario, const ImageOptions& options) {
    const std::unique_ptr<sim::core::Platform> platform = sim::model::MakePlatform(scenario);
    return RunImageEngine(image, scenario, *platform, options);
}

}  // namespace emu
