// The emulator library, loaded the first time the image engine needs it
// rather than when the process starts, so that a run on the host build never
// pays for loading and relocating it. The functions below are the library's,
// under shorter names; the first call loads it.
#pragma once

#include <unicorn/unicorn.h>

#include <cstddef>
#include <cstdint>

namespace emu::uc {

// The library's functions, loaded on the first call. Throws std::runtime_error
// naming the library and what the loader said when it cannot be loaded.
struct Library {
    decltype(&::uc_open) open;
    decltype(&::uc_close) close;
    decltype(&::uc_strerror) strerror;
    decltype(&::uc_mem_map) mem_map;
    decltype(&::uc_mem_unmap) mem_unmap;
    decltype(&::uc_mem_write) mem_write;
    decltype(&::uc_mmio_map) mmio_map;
    decltype(&::uc_reg_read) reg_read;
    decltype(&::uc_reg_write) reg_write;
    decltype(&::uc_emu_start) emu_start;
    decltype(&::uc_emu_stop) emu_stop;
    decltype(&::uc_hook_add) hook_add;
    decltype(&::uc_hook_del) hook_del;
    decltype(&::uc_context_alloc) context_alloc;
    decltype(&::uc_context_save) context_save;
    decltype(&::uc_context_restore) context_restore;
    decltype(&::uc_context_free) context_free;
    decltype(&::uc_ctl) ctl;
};
const Library& Load();
// Whether the library has been loaded in this process (for tests of the lazy load).
bool Loaded();

inline uc_err open(uc_arch arch, uc_mode mode, uc_engine** uc) { return Load().open(arch, mode, uc); }
inline uc_err close(uc_engine* uc) { return Load().close(uc); }
inline const char* strerror(uc_err err) { return Load().strerror(err); }
inline uc_err mem_map(uc_engine* uc, std::uint64_t address, std::size_t size, std::uint32_t perms) {
    return Load().mem_map(uc, address, size, perms);
}
inline uc_err mem_unmap(uc_engine* uc, std::uint64_t address, std::size_t size) {
    return Load().mem_unmap(uc, address, size);
}
inline uc_err mem_write(uc_engine* uc, std::uint64_t address, const void* bytes, std::size_t size) {
    return Load().mem_write(uc, address, bytes, size);
}
inline uc_err mmio_map(uc_engine* uc, std::uint64_t address, std::size_t size, uc_cb_mmio_read_t read_cb,
                       void* read_data, uc_cb_mmio_write_t write_cb, void* write_data) {
    return Load().mmio_map(uc, address, size, read_cb, read_data, write_cb, write_data);
}
inline uc_err reg_read(uc_engine* uc, int reg, void* value) { return Load().reg_read(uc, reg, value); }
inline uc_err reg_write(uc_engine* uc, int reg, const void* value) { return Load().reg_write(uc, reg, value); }
inline uc_err emu_start(uc_engine* uc, std::uint64_t begin, std::uint64_t until, std::uint64_t timeout,
                        std::size_t count) {
    return Load().emu_start(uc, begin, until, timeout, count);
}
inline uc_err emu_stop(uc_engine* uc) { return Load().emu_stop(uc); }
template <typename... Extra>
uc_err hook_add(uc_engine* uc, uc_hook* hook, int type, void* callback, void* data, std::uint64_t begin,
                std::uint64_t end, Extra... extra) {
    return Load().hook_add(uc, hook, type, callback, data, begin, end, extra...);
}
inline uc_err hook_del(uc_engine* uc, uc_hook hook) { return Load().hook_del(uc, hook); }
inline uc_err context_alloc(uc_engine* uc, uc_context** context) { return Load().context_alloc(uc, context); }
inline uc_err context_save(uc_engine* uc, uc_context* context) { return Load().context_save(uc, context); }
inline uc_err context_restore(uc_engine* uc, uc_context* context) { return Load().context_restore(uc, context); }
inline uc_err context_free(uc_context* context) { return Load().context_free(context); }
// Every translated block dropped.
inline uc_err flush_translations(uc_engine* uc) { return Load().ctl(uc, UC_CTL_WRITE(UC_CTL_TB_FLUSH, 0)); }
// The translated blocks of [begin, end) dropped.
inline uc_err remove_translations(uc_engine* uc, std::uint64_t begin, std::uint64_t end) {
    return Load().ctl(uc, UC_CTL_WRITE(UC_CTL_TB_REMOVE_CACHE, 2), begin, end);
}

}  // namespace emu::uc
