// The processor's view of a simulated platform: decodes physical addresses
// into the configuration window and the interrupt controller page, forwards
// every access to the Platform and records it in the trace. Both engines (the
// host build and the emulated image) drive the same Machine.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "sim/core/platform.h"
#include "sim/core/trace.h"

namespace sim::core {

constexpr std::uint32_t kConfigWindowSize = 0x10000000;  // 256 MiB
// Exactly every function's 4 KiB: an offset beyond the window names no function.
static_assert(kConfigWindowSize >> 12 == 0x10000);
constexpr std::uint32_t kApicPageSize = 0x1000;

// The trace as the machine records it: an access of the configuration window
// takes 8 bytes instead of an Event's 40, so that a run's trace stays in the
// cache; every other event is kept whole beside it. Converted to Events at
// the edge (AppendEvents); a buffer kept across runs allocates nothing once
// a run has sized it.
class TraceBuffer {
public:
    void Clear() {
        count_ = 0;
        others_.clear();
    }
    std::size_t Size() const { return count_; }
    // The events recorded, in order, appended to out.
    void AppendEvents(std::vector<Event>& out) const;

private:
    friend class Machine;
    // A configuration access: the window offset in 27:0, the width in 29:28
    // (0: 8 bits, 1: 16, 2: 32), 31 set for a write, and the value. 29:28 = 3:
    // any other event, others_[value].
    struct Record {
        std::uint64_t bits;  // what in the low word, the value in the high word: one store
        Record() {}          // left unset: the buffer is written before it is read
        Record(std::uint32_t what, std::uint32_t value) : bits(what | std::uint64_t{value} << 32) {}
        std::uint32_t What() const { return static_cast<std::uint32_t>(bits); }
        std::uint32_t Value() const { return static_cast<std::uint32_t>(bits >> 32); }
    };
    static constexpr std::uint32_t kOther = 3u << 28;
    static constexpr std::uint32_t kWrite = 1u << 31;

    std::vector<Record> records_;  // its size is the room; the first count_ hold the trace
    std::size_t count_ = 0;
    std::vector<Event> others_;
};

// A platform whose configuration window is, but for a few functions, a
// plain register file: the machine serves every other function's accesses
// from the file itself, inline, and calls the platform only for the
// functions it marks as its own (a device model's behaviour, or registers a
// watcher must see). It counts each access it serves so, as the platform
// would have.
class DirectWindow {
public:
    static constexpr std::size_t kOwnWords = 0x10000 / 64;
    static constexpr std::size_t kDwordWords = 1024 / 64;
    // A function of which only some dwords are the platform's own: bit
    // (dword & 63) of word (dword >> 6), the dword being offset / 4, one mask
    // for reads and one for writes.
    struct OwnDwords {
        std::uint32_t function = 0;
        std::array<std::uint64_t, kDwordWords> read{}, write{};
    };
    static constexpr std::size_t kMaxPartial = 8;  // more: the further functions are wholly the platform's own
    // The platform's own: the functions marked in function, each wholly but
    // those listed in partial, of which only the dwords marked.
    struct Own {
        std::array<std::uint64_t, kOwnWords> function{};  // bit (f & 63) of word (f >> 6): bus << 8 | dev << 3 | fn
        std::array<OwnDwords, kMaxPartial> partial{};
        std::size_t partial_count = 0;
        // Marks the whole function, or (dword given) only that dword, for reads, writes or both.
        void Mark(unsigned function, int dword = -1, bool read = true, bool write = true);
    };
    struct View {
        RegisterFile* file = nullptr;
        const Own* own = nullptr;
        std::size_t* accesses = nullptr;  // counted once for each access served directly
        // A dword whose 32-bit writes the machine copies to *mirror when it serves them (its offset into the
        // window: bus << 20 | device << 15 | function << 12 | offset; ~0: none).
        std::uint32_t mirror_rel = ~0u;
        std::uint32_t* mirror = nullptr;
    };
    // Nothing in file: the machine serves nothing directly.
    virtual View Direct() = 0;

protected:
    ~DirectWindow() = default;
};

class Machine {
public:
    // The events go to sink when given (a buffer kept across runs), else to a buffer of the machine's own.
    Machine(Platform& platform, std::uint32_t config_base, TraceBuffer* sink = nullptr);
    ~Machine() { Flush(); }
    Machine(const Machine&) = delete;
    Machine& operator=(const Machine&) = delete;

    // False: the address is in no device window; the access is refused and
    // described in Refusal(). (A flag and an out value rather than an optional,
    // which the compiler returns through memory at a cost on every access.)
    // The configuration window of the plain register file is served inline, as
    // it is the path of almost every access; everything else goes out of line.
    [[gnu::always_inline]] bool MmioRead(std::uint32_t address, unsigned width, std::uint32_t& value) {
        if (file_ != nullptr) [[likely]]
            return ReadFrom<false>(*file_, address, width, value);
        if (window_ != nullptr) return ReadFrom<true>(*window_, address, width, value);
        return MmioReadOther(address, width, value);
    }
    [[gnu::always_inline]] bool MmioWrite(std::uint32_t address, unsigned width, std::uint32_t value) {
        if (file_ != nullptr) [[likely]]
            return WriteTo<false>(*file_, address, width, value);
        if (window_ != nullptr) return WriteTo<true>(*window_, address, width, value);
        return MmioWriteOther(address, width, value);
    }
    // Whether the machine serves a DirectWindow's file inline (else the plain file, or nothing inline).
    bool ServesWindow() const { return window_ != nullptr; }
    // The same when the register file serves the access from a function it
    // used lately (RegisterFile::ReadCached) and the trace has room: the path
    // of almost every access, with no call. False: nothing was done; MmioRead
    // or MmioWrite does it. kWindow is ServesWindow(), fixed by the caller, so
    // that the plain file's path carries no test of the window's and the
    // compiler saves no registers for it.
    template <bool kWindow>
    [[gnu::always_inline]] bool MmioReadCached(std::uint32_t address, unsigned width, std::uint32_t& value) {
        if constexpr (kWindow)
            return ReadCachedFrom<true>(*window_, address, width, value);
        else
            return file_ != nullptr && ReadCachedFrom<false>(*file_, address, width, value);
    }
    template <bool kWindow>
    [[gnu::always_inline]] bool MmioWriteCached(std::uint32_t address, unsigned width, std::uint32_t value) {
        if constexpr (kWindow)
            return WriteCachedTo<true>(*window_, address, width, value);
        else
            return file_ != nullptr && WriteCachedTo<false>(*file_, address, width, value);
    }
    void PortOut8(std::uint16_t port, std::uint8_t value);
    std::uint64_t ReadMsr(std::uint32_t msr);
    void WriteMsr(std::uint32_t msr, std::uint64_t value);
    std::array<std::uint32_t, 4> Cpuid(std::uint32_t leaf, std::uint32_t subleaf);

    bool InConfigWindow(std::uint32_t address) const;
    bool InApicPage(std::uint32_t address) const;
    std::uint32_t ConfigBase() const { return config_base_; }
    std::uint32_t ApicBase();

    // The events of the machine's own buffer, converted; for a machine without a sink.
    std::vector<Event>& Events();
    // The sink's count brought up to date, for reading it while the machine lives.
    void Flush() { trace_->count_ = static_cast<std::size_t>(next_ - trace_->records_.data()); }
    const std::string& Refusal() const { return refusal_; }

private:
    // The accesses served from a register file: the plain one as it is
    // (kWindow false: nothing is the platform's own, nothing is counted), or a
    // DirectWindow's, less its platform's own dwords, counted and mirrored.
    // Two instances so that the plain file's path carries no test of either.
    template <bool kWindow>
    [[gnu::always_inline]] bool ReadFrom(RegisterFile& file, std::uint32_t address, unsigned width,
                                         std::uint32_t& value) {
        const std::uint32_t rel = address - config_base_;
        if (rel >= kConfigWindowSize || (kWindow && Own(rel, width / 8, false)))
            return MmioReadOther(address, width, value);
        if constexpr (kWindow) Served();
        value = file.ReadWindow(rel, width / 8);
        CfgEvent('r', width, rel, value);
        return true;
    }
    template <bool kWindow>
    [[gnu::always_inline]] bool WriteTo(RegisterFile& file, std::uint32_t address, unsigned width,
                                        std::uint32_t value) {
        const std::uint32_t rel = address - config_base_;
        if (rel >= kConfigWindowSize || (kWindow && Own(rel, width / 8, true)))
            return MmioWriteOther(address, width, value);
        if constexpr (kWindow) {
            Served();
            file.WriteWindow(rel, width / 8, value);
            Mirror(rel, width, value);
        } else {
            file.WriteWindow(rel, width / 8, value);
        }
        CfgEvent('w', width, rel, value);
        return true;
    }
    template <bool kWindow>
    [[gnu::always_inline]] bool ReadCachedFrom(RegisterFile& file, std::uint32_t address, unsigned width,
                                               std::uint32_t& value) {
        const std::uint32_t rel = address - config_base_;  // beyond the window, the file finds no function for it
        if (next_ == limit_ || (kWindow && Own(rel, width / 8, false)) || !file.ReadCached(rel, width / 8, value))
            return false;
        if constexpr (kWindow) Served();
        *next_++ = TraceBuffer::Record(rel | WidthCode(width), value);
        return true;
    }
    template <bool kWindow>
    [[gnu::always_inline]] bool WriteCachedTo(RegisterFile& file, std::uint32_t address, unsigned width,
                                              std::uint32_t value) {
        const std::uint32_t rel = address - config_base_;
        if (next_ == limit_ || (kWindow && Own(rel, width / 8, true)) || !file.WriteCached(rel, width / 8, value))
            return false;
        if constexpr (kWindow) {
            Served();
            Mirror(rel, width, value);
        }
        *next_++ = TraceBuffer::Record(rel | WidthCode(width) | TraceBuffer::kWrite, value);
        return true;
    }
    bool MmioReadOther(std::uint32_t address, unsigned width, std::uint32_t& value);
    bool MmioWriteOther(std::uint32_t address, unsigned width, std::uint32_t value);

    // A record at the end of the trace. The buffer grows out of line, so that
    // the usual append is a compare and one store.
    [[gnu::always_inline]] void Append(std::uint32_t what, std::uint32_t value) {
        if (next_ == limit_) [[unlikely]]
            Grow();
        *next_++ = TraceBuffer::Record(what, value);
    }
    void Grow();
    // Whether the access of size bytes at window offset rel is the platform's own (rel may lie beyond the
    // window: then it is, and the slow path refuses it). Never for the plain register file.
    [[gnu::always_inline]] bool Own(std::uint32_t rel, unsigned size, bool write) const {
        if (own_ == nullptr) return false;
        const std::uint32_t function = rel >> 12;
        if (function >= 0x10000) return true;
        if ((own_->function[function >> 6] >> (function & 63) & 1) == 0) return false;
        return OwnDword(function, rel & 0xFFF, size, write);
    }
    [[gnu::always_inline]] void Mirror(std::uint32_t rel, unsigned width, std::uint32_t value) {
        if (rel == mirror_rel_ && width == 32) [[unlikely]]
            *mirror_ = value;
    }
    bool OwnDword(std::uint32_t function, std::uint32_t off, unsigned size, bool write) const;
    // What the platform would have done on an access the machine serves for it.
    [[gnu::always_inline]] void Served() {
        if (accesses_ != nullptr) ++*accesses_;
    }
    // A record's width field: 8, 16, 32 bits as 0, 1, 2.
    static std::uint32_t WidthCode(unsigned width) {
        return static_cast<std::uint32_t>(__builtin_ctz(width) - 3) << 28;
    }
    [[gnu::always_inline]] void CfgEvent(char dir, unsigned width, std::uint32_t rel, std::uint32_t value) {
        Append(rel | WidthCode(width) | (dir == 'w' ? TraceBuffer::kWrite : 0), value);
    }
    // Any other event, kept whole.
    Event& OtherEvent();
    void MemEvent(char dir, unsigned width, std::uint32_t address, std::uint32_t value);

    Platform& platform_;
    // platform_ when it is exactly the plain register file, else the file of a DirectWindow: called directly,
    // not through the vtable.
    RegisterFile* file_;
    RegisterFile* window_ = nullptr;
    const DirectWindow::Own* own_ = nullptr;
    std::size_t* accesses_ = nullptr;
    std::uint32_t mirror_rel_ = ~0u;
    std::uint32_t* mirror_ = nullptr;
    std::uint32_t config_base_;
    TraceBuffer own_trace_;
    std::vector<Event> own_events_;
    TraceBuffer* trace_;
    TraceBuffer::Record* next_;   // where the next record goes
    TraceBuffer::Record* limit_;  // the end of the room
    std::string refusal_;
};

}  // namespace sim::core
