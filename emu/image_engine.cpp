#include "emu/image_engine.h"

#include <unicorn/unicorn.h>

#include <algorithm>
#include <array>
#include <deque>
#include <memory>
#include <optional>
#include <sstream>
#include <vector>

#include "sim/host_engine.h"
#include "sim/model/make_platform.h"
#include "sim/machine.h"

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
};

// A region of the emulated machine and the pages it is mapped on.
struct Region {
    std::string name;
    Range bytes;  // what the image may touch
    Range pages;  // what is mapped
};

std::string Article(int bytes) { return bytes == 1 ? "an " : "a "; }

const char* AccessName(uc_mem_type type) {
    switch (type) {
        case UC_MEM_READ:
        case UC_MEM_READ_UNMAPPED:
        case UC_MEM_READ_PROT:
        case UC_MEM_READ_AFTER: return "read";
        case UC_MEM_WRITE:
        case UC_MEM_WRITE_UNMAPPED:
        case UC_MEM_WRITE_PROT: return "write";
        case UC_MEM_FETCH:
        case UC_MEM_FETCH_UNMAPPED:
        case UC_MEM_FETCH_PROT: return "fetch";
    }
    return "access";
}

class Engine;

// One device window: the offsets Unicorn hands over are relative to base.
struct Window {
    Engine* engine;
    std::uint64_t base;
};

class Engine {
public:
    Engine(const Image& image, const sim::Scenario& scenario, sim::Platform& platform, const ImageOptions& options)
        : image_(image), scenario_(scenario), machine_(platform, scenario.ConfigBase()), options_(options) {}

    ~Engine() {
        if (uc_ != nullptr) uc_close(uc_);
    }
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    ImageRun Run() {
        Layout();
        Open();
        Map();
        Hook();
        Call();
        return Finish();
    }

private:
    // ---- layout ----

    void Layout() {
        const std::uint32_t block = scenario_.host_block_address;
        AddRegion("the image", {image_.load_address, image_.End()});
        if (image_.ram_size > 0)
            AddRegion("the image's writable table",
                      {image_.ram_address, static_cast<std::uint64_t>(image_.ram_address) + image_.ram_size});
        AddRegion("the HostBlock", {block, static_cast<std::uint64_t>(block) + sim::kHostBlockSize});

        const std::uint64_t config = scenario_.ConfigBase();
        const std::uint64_t config_end = config + sim::kConfigWindowSize;
        windows_.push_back({"the configuration window", {config, std::min(config_end, k4G)}, {}});
        if (config_end > k4G) windows_.push_back({"the configuration window", {0, config_end - k4G}, {}});
        const std::uint64_t apic = machine_.ApicBase();
        const Range apic_page{apic, apic + sim::kApicPageSize};
        bool apic_in_window = false;
        for (Region& w : windows_) {
            w.pages = w.bytes.Pages();
            if (w.pages.Contains(apic_page.begin, sim::kApicPageSize)) apic_in_window = true;
        }
        // A page inside the configuration window is served by it: the machine
        // decodes the window first, as the host engine does.
        if (!apic_in_window) windows_.push_back({"the interrupt controller page", apic_page, apic_page});

        std::vector<const Region*> all;
        for (const Region& r : memory_) all.push_back(&r);
        for (const Region& w : windows_) all.push_back(&w);
        for (std::size_t i = 0; i < all.size(); ++i)
            for (std::size_t j = i + 1; j < all.size(); ++j)
                if (all[i]->pages.Overlaps(all[j]->pages))
                    throw LayoutError(all[i]->name + " (" + Hex(all[i]->bytes.begin) + " to " +
                                      Hex(all[i]->bytes.end - 1) + ") and " + all[j]->name + " (" +
                                      Hex(all[j]->bytes.begin) + " to " + Hex(all[j]->bytes.end - 1) +
                                      ") share memory pages, so the emulated machine cannot hold both");

        // The stack: a guard page, the stack, a gap page and the page of the stop address.
        constexpr std::uint64_t candidates[] = {0x00010000, 0x00200000, 0x01000000, 0x10000000,
                                                0x40000000, 0x80000000, 0xC0000000};
        for (std::uint64_t c : candidates) {
            const Range want{c - kPage, c + kStackSize + 2 * kPage + kPage};
            if (std::none_of(all.begin(), all.end(), [&](const Region* r) { return r->pages.Overlaps(want); })) {
                stack_ = {c, c + kStackSize};
                stop_page_ = {c + kStackSize + kPage, c + kStackSize + 2 * kPage};
                stop_address_ = static_cast<std::uint32_t>(stop_page_.begin);
                return;
            }
        }
        throw LayoutError("no room for the stack in the emulated machine beside the scenario's regions");
    }

    void AddRegion(const std::string& name, Range bytes) {
        if (bytes.end > k4G) throw LayoutError(name + " at " + Hex(bytes.begin) + " does not end below 4 GiB");
        memory_.push_back({name, bytes, bytes.Pages()});
    }

    // ---- the engine ----

    void Check(uc_err err, const char* what) {
        if (err != UC_ERR_OK) throw std::runtime_error(std::string("the emulator failed to ") + what + ": " + uc_strerror(err));
    }

    void Open() { Check(uc_open(UC_ARCH_X86, UC_MODE_32, &uc_), "start"); }

    void Map() {
        const Region& img = memory_[0];
        Check(uc_mem_map(uc_, img.pages.begin, img.pages.end - img.pages.begin, UC_PROT_READ | UC_PROT_EXEC),
              "map the image");
        Check(uc_mem_write(uc_, image_.load_address, image_.bytes.data(), image_.bytes.size()), "load the image");
        for (std::size_t i = 1; i < memory_.size(); ++i)
            Check(uc_mem_map(uc_, memory_[i].pages.begin, memory_[i].pages.end - memory_[i].pages.begin,
                             UC_PROT_READ | UC_PROT_WRITE),
                  "map memory");
        Check(uc_mem_map(uc_, stack_.begin, stack_.end - stack_.begin, UC_PROT_READ | UC_PROT_WRITE), "map the stack");
        Check(uc_mem_map(uc_, stop_page_.begin, kPage, UC_PROT_READ | UC_PROT_EXEC), "map the stop page");
        for (const Region& w : windows_) {
            window_data_.push_back({this, w.pages.begin});
            Window* data = &window_data_.back();
            Check(uc_mmio_map(uc_, w.pages.begin, w.pages.end - w.pages.begin, &Engine::OnMmioRead, data,
                              &Engine::OnMmioWrite, data),
                  "map a device window");
        }
        Check(uc_mem_write(uc_, scenario_.host_block_address, scenario_.host_block.data(), sim::kHostBlockSize),
              "write the HostBlock");
        // Nothing clears RAM before the module runs: its table and the stack
        // start with a pattern, so that a read before a write shows.
        const std::vector<std::uint8_t> junk(std::max<std::size_t>(kStackSize, image_.ram_size), kUnclearedRam);
        if (image_.ram_size > 0)
            Check(uc_mem_write(uc_, image_.ram_address, junk.data(), image_.ram_size), "fill the table");
        Check(uc_mem_write(uc_, stack_.begin, junk.data(), kStackSize), "fill the stack");
    }

    void AddHook(int type, void* callback, std::uint64_t begin, std::uint64_t end, int arg = -1) {
        uc_hook h;
        const uc_err err = arg < 0 ? uc_hook_add(uc_, &h, type, callback, this, begin, end)
                                   : uc_hook_add(uc_, &h, type, callback, this, begin, end, arg);
        Check(err, "hook the processor");
    }

    void Hook() {
        AddHook(UC_HOOK_CODE, reinterpret_cast<void*>(&Engine::OnCode), 1, 0);
        AddHook(UC_HOOK_MEM_INVALID, reinterpret_cast<void*>(&Engine::OnInvalid), 1, 0);
        AddHook(UC_HOOK_INTR, reinterpret_cast<void*>(&Engine::OnInterrupt), 1, 0);
        AddHook(UC_HOOK_INSN, reinterpret_cast<void*>(&Engine::OnOut), 1, 0, UC_X86_INS_OUT);
        AddHook(UC_HOOK_INSN, reinterpret_cast<void*>(&Engine::OnIn), 1, 0, UC_X86_INS_IN);
        AddHook(UC_HOOK_INSN, reinterpret_cast<void*>(&Engine::OnCpuid), 1, 0, UC_X86_INS_CPUID);
        // The bytes that share a page with a region but are not part of it.
        for (const Region& r : memory_) {
            if (r.pages.begin < r.bytes.begin)
                AddHook(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Engine::OnPadding),
                        r.pages.begin, r.bytes.begin - 1);
            // Hooks match on an access's first byte: start early enough to see
            // an access that begins inside and ends beyond.
            if (r.bytes.end < r.pages.end)
                AddHook(UC_HOOK_MEM_READ | UC_HOOK_MEM_WRITE, reinterpret_cast<void*>(&Engine::OnPadding),
                        std::max(r.bytes.begin, r.bytes.end - 7), r.pages.end - 1);
        }
    }

    void Call() {
        // cdecl: the argument above the return address; ESP + 4 16-byte aligned.
        const std::uint32_t esp = static_cast<std::uint32_t>(stack_.end) - 20;
        const std::uint32_t frame[2] = {stop_address_, scenario_.host_block_address};
        Check(uc_mem_write(uc_, esp, frame, sizeof frame), "build the call frame");
        const std::pair<int, std::uint32_t> regs[] = {{UC_X86_REG_ESP, esp},  {UC_X86_REG_EBP, kEbp},
                                                      {UC_X86_REG_EBX, kEbx}, {UC_X86_REG_ESI, kEsi},
                                                      {UC_X86_REG_EDI, kEdi}, {UC_X86_REG_EFLAGS, 0x2}};
        for (const auto& [reg, value] : regs) {
            std::uint32_t v = value;
            Check(uc_reg_write(uc_, reg, &v), "set a register");
        }
        stats_.entry_esp = esp;
        stats_.lowest_esp = esp;
        const uc_err err = uc_emu_start(uc_, image_.entry, stop_address_, 0, 0);
        if (err != UC_ERR_OK && !end_) {
            Fault("the emulator stopped at the instruction at " + Hex(ip_) + ": " + uc_strerror(err));
        }
        if (!end_) {
            const std::uint32_t eip = Reg(UC_X86_REG_EIP);
            if (eip == stop_address_) {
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
        if (Reg(UC_X86_REG_ESP) != stats_.entry_esp + 4) broken.push_back("ESP is " + Hex(Reg(UC_X86_REG_ESP)) +
                                                                          " instead of " + Hex(stats_.entry_esp + 4));
        const std::pair<int, std::pair<const char*, std::uint32_t>> kept[] = {{UC_X86_REG_EBX, {"EBX", kEbx}},
                                                                              {UC_X86_REG_ESI, {"ESI", kEsi}},
                                                                              {UC_X86_REG_EDI, {"EDI", kEdi}},
                                                                              {UC_X86_REG_EBP, {"EBP", kEbp}}};
        for (const auto& [reg, what] : kept)
            if (Reg(reg) != what.second) broken.push_back(std::string(what.first) + " was not preserved");
        if (Reg(UC_X86_REG_EFLAGS) & 0x400) broken.push_back("the direction flag is set");
        if (broken.empty()) {
            end_ = sim::EndHow::kReturn;
            return;
        }
        std::string m = "LinkInitEntry returned against the calling convention:";
        for (const std::string& b : broken) m += " " + b + ";";
        m.pop_back();
        Fault(m);
    }

    ImageRun Finish() {
        ImageRun out;
        out.result.events = std::move(machine_.Events());
        out.result.how = end_.value_or(sim::EndHow::kFault);
        out.result.fault = fault_;
        out.result.block_address = scenario_.host_block_address;
        Check(uc_mem_read(uc_, scenario_.host_block_address, out.result.block.data(), sim::kHostBlockSize),
              "read the HostBlock back");
        out.stats = stats_;
        return out;
    }

    // ---- small utilities ----

    std::uint32_t Reg(int reg) {
        std::uint32_t v = 0;
        uc_reg_read(uc_, reg, &v);
        return v;
    }
    void SetReg(int reg, std::uint32_t v) { uc_reg_write(uc_, reg, &v); }

    void Fault(const std::string& message) {
        if (!end_) {
            end_ = sim::EndHow::kFault;
            fault_ = message;
        }
        uc_emu_stop(uc_);
    }

    void End(sim::EndHow how) {
        if (!end_) end_ = how;
        uc_emu_stop(uc_);
    }

    std::string Access(const char* what, std::uint64_t address, int size) const {
        return std::string("a ") + what + " of " + std::to_string(size) + (size == 1 ? " byte" : " bytes") + " at " +
               Hex(address) + " by the instruction at " + Hex(ip_);
    }

    // ---- hooks ----

    static void OnCode(uc_engine*, std::uint64_t address, std::uint32_t size, void* user) {
        static_cast<Engine*>(user)->Code(address, size);
    }

    void Code(std::uint64_t address, std::uint32_t size) {
        const std::uint32_t previous = ip_;
        ip_ = static_cast<std::uint32_t>(address);
        if (ip_ == stop_address_) {  // normally uc_emu_start stops here before any hook
            uc_emu_stop(uc_);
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
        if (!(ip_ == previous && (insn[0] == 0xF3 || insn[0] == 0xF2))) {
            ++stats_.instructions;
            if (options_.profile != nullptr) ++(*options_.profile)[ip_];
        }
        if (stats_.instructions > options_.instruction_budget) {
            Fault("the instruction budget of " + std::to_string(options_.instruction_budget) +
                  " instructions ran out at " + Hex(address));
            return;
        }
        stats_.lowest_esp = std::min(stats_.lowest_esp, Reg(UC_X86_REG_ESP));
        if (insn[0] == 0xEB && b1 == 0xFE) {  // jmp . : the fatal stop
            End(sim::EndHow::kFatal);
        } else if (insn[0] == 0xF4) {  // hlt: the warm reset's halt
            End(sim::EndHow::kHalt);
        } else if (insn[0] == 0x0F && b1 == 0x32) {  // rdmsr
            Before();
            const std::uint64_t v = machine_.ReadMsr(Reg(UC_X86_REG_ECX));
            SetReg(UC_X86_REG_EAX, static_cast<std::uint32_t>(v));
            SetReg(UC_X86_REG_EDX, static_cast<std::uint32_t>(v >> 32));
            SetReg(UC_X86_REG_EIP, ip_ + 2);
        } else if (insn[0] == 0x0F && b1 == 0x30) {  // wrmsr
            const std::uint32_t msr = Reg(UC_X86_REG_ECX);
            const std::uint64_t v = static_cast<std::uint64_t>(Reg(UC_X86_REG_EDX)) << 32 | Reg(UC_X86_REG_EAX);
            const std::uint32_t apic_before = machine_.ApicBase();
            Before();
            machine_.WriteMsr(msr, v);
            // The interrupt controller page stays where it was mapped.
            if (msr == kApicBaseMsr && machine_.ApicBase() != apic_before) {
                Fault("the wrmsr at " + Hex(address) + " moves the interrupt controller page from " +
                      Hex(apic_before) + " to " + Hex(machine_.ApicBase()) + ", which the emulated machine cannot follow");
                return;
            }
            SetReg(UC_X86_REG_EIP, ip_ + 2);
        }
    }

    static bool OnInvalid(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* user) {
        auto* e = static_cast<Engine*>(user);
        std::string why;
        switch (type) {
            case UC_MEM_WRITE_PROT: why = ", which is read-only"; break;
            case UC_MEM_FETCH_PROT: why = ", which is not executable"; break;
            default: why = ", where nothing is mapped"; break;
        }
        e->Fault(e->Access(AccessName(type), address, size) + why);
        return false;
    }

    static bool OnPadding(uc_engine*, uc_mem_type type, std::uint64_t address, int size, std::int64_t, void* user) {
        auto* e = static_cast<Engine*>(user);
        for (const Region& r : e->memory_)
            if (r.bytes.Contains(address, static_cast<std::uint64_t>(size))) return true;
        e->Fault(e->Access(AccessName(type), address, size) + ", beside " + e->RegionAt(address) +
                 " but outside it");
        return true;
    }

    void Before() {
        if (!options_.before_access) return;
        sim::HostBlockBytes now;
        if (uc_mem_read(uc_, scenario_.host_block_address, now.data(), now.size()) == UC_ERR_OK)
            options_.before_access(now);
    }

    std::string RegionAt(std::uint64_t address) const {
        for (const Region& r : memory_)
            if (r.pages.Contains(address, 1)) return r.name;
        return "a mapped region";
    }

    static void OnInterrupt(uc_engine*, std::uint32_t number, void* user) {
        auto* e = static_cast<Engine*>(user);
        e->Fault("the processor raised exception or interrupt " + std::to_string(number) + " at the instruction at " +
                 Hex(e->ip_));
    }

    static void OnOut(uc_engine*, std::uint32_t port, int size, std::uint32_t value, void* user) {
        auto* e = static_cast<Engine*>(user);
        if (size != 1) {
            e->Fault(Article(size) + std::to_string(size * 8) + "-bit output to port " + Hex(port) + " by the instruction at " +
                     Hex(e->ip_) + ": the platform takes only byte outputs");
            return;
        }
        e->Before();
        e->machine_.PortOut8(static_cast<std::uint16_t>(port), static_cast<std::uint8_t>(value));
    }

    static std::uint32_t OnIn(uc_engine*, std::uint32_t port, int size, void* user) {
        auto* e = static_cast<Engine*>(user);
        e->Fault(Article(size) + std::to_string(size * 8) + "-bit input from port " + Hex(port) + " by the instruction at " +
                 Hex(e->ip_) + ": the platform has no port to read");
        return 0xFFFFFFFF;
    }

    static int OnCpuid(uc_engine*, void* user) {
        auto* e = static_cast<Engine*>(user);
        e->Before();
        const auto r = e->machine_.Cpuid(e->Reg(UC_X86_REG_EAX), e->Reg(UC_X86_REG_ECX));
        e->SetReg(UC_X86_REG_EAX, r[0]);
        e->SetReg(UC_X86_REG_EBX, r[1]);
        e->SetReg(UC_X86_REG_ECX, r[2]);
        e->SetReg(UC_X86_REG_EDX, r[3]);
        return 1;  // served here; the emulator's own cpuid is skipped
    }

    static std::uint64_t OnMmioRead(uc_engine*, std::uint64_t offset, unsigned size, void* user) {
        auto* w = static_cast<Window*>(user);
        Engine* e = w->engine;
        const std::uint32_t address = static_cast<std::uint32_t>(w->base + offset);
        e->Before();
        const std::optional<std::uint32_t> v = e->machine_.MmioRead(address, size * 8);
        if (!v) {
            e->Fault(e->machine_.Refusal() + " (the instruction at " + Hex(e->ip_) + ")");
            return 0xFFFFFFFF;
        }
        return *v;
    }

    static void OnMmioWrite(uc_engine*, std::uint64_t offset, unsigned size, std::uint64_t value, void* user) {
        auto* w = static_cast<Window*>(user);
        Engine* e = w->engine;
        const std::uint32_t address = static_cast<std::uint32_t>(w->base + offset);
        e->Before();
        if (!e->machine_.MmioWrite(address, size * 8, static_cast<std::uint32_t>(value)))
            e->Fault(e->machine_.Refusal() + " (the instruction at " + Hex(e->ip_) + ")");
    }

    const Image& image_;
    const sim::Scenario& scenario_;
    sim::Machine machine_;
    ImageOptions options_;

    std::vector<Region> memory_;   // image first, then the table and the block
    std::vector<Region> windows_;  // device windows
    std::deque<Window> window_data_;
    Range stack_;
    Range stop_page_;
    std::uint32_t stop_address_ = 0;

    uc_engine* uc_ = nullptr;
    std::uint32_t ip_ = 0;  // the instruction being executed
    ImageStats stats_;
    std::optional<sim::EndHow> end_;
    std::string fault_;
};

}  // namespace

ImageRun RunImageEngine(const Image& image, const sim::Scenario& scenario, sim::Platform& platform,
                        const ImageOptions& options) {
    Engine engine(image, scenario, platform, options);
    return engine.Run();
}

ImageRun RunImageEngine(const Image& image, const sim::Scenario& scenario, const ImageOptions& options) {
    const std::unique_ptr<sim::Platform> platform = sim::MakePlatform(scenario);
    return RunImageEngine(image, scenario, *platform, options);
}

}  // namespace emu
