#include "emu/unicorn_library.h"

#include <atomic>
#include <stdexcept>
#include <string>

#include "emu/shared_library.h"

namespace emu::uc {
namespace {

std::atomic<bool> g_loaded{false};

template <typename F>
void Resolve(void* handle, const char* name, F& out) {
    void* symbol = SharedLibrarySymbol(handle, name);
    if (symbol == nullptr)
        throw std::runtime_error(std::string("the emulator library has no ") + name +
                                 "; the image engine needs "
                                 "Unicorn 2 (scripts/install-deps installs it)");
    out = reinterpret_cast<F>(symbol);
}

Library Open() {
    std::string why;
    // The versioned name of the runtime package first, then the unversioned one of the development package.
    void* handle = OpenSharedLibrary({"libunicorn.so.2", "libunicorn.so"}, why);
    if (handle == nullptr)
        throw std::runtime_error("the image engine cannot load the emulator library (" + why +
                                 "); scripts/install-deps installs it");
    Library l{};
    Resolve(handle, "uc_open", l.open);
    Resolve(handle, "uc_close", l.close);
    Resolve(handle, "uc_strerror", l.strerror);
    Resolve(handle, "uc_mem_map", l.mem_map);
    Resolve(handle, "uc_mem_unmap", l.mem_unmap);
    Resolve(handle, "uc_mem_write", l.mem_write);
    Resolve(handle, "uc_mmio_map", l.mmio_map);
    Resolve(handle, "uc_reg_read", l.reg_read);
    Resolve(handle, "uc_reg_write", l.reg_write);
    Resolve(handle, "uc_emu_start", l.emu_start);
    Resolve(handle, "uc_emu_stop", l.emu_stop);
    Resolve(handle, "uc_hook_add", l.hook_add);
    Resolve(handle, "uc_hook_del", l.hook_del);
    Resolve(handle, "uc_context_alloc", l.context_alloc);
    Resolve(handle, "uc_context_save", l.context_save);
    Resolve(handle, "uc_context_restore", l.context_restore);
    Resolve(handle, "uc_context_free", l.context_free);
    Resolve(handle, "uc_ctl", l.ctl);
    g_loaded = true;
    return l;  // the handle stays open for the life of the process
}

}  // namespace

const Library& Load() {
    static const Library library = Open();  // a failed load throws, and the next call tries again
    return library;
}

bool Loaded() { return g_loaded; }

}  // namespace emu::uc
