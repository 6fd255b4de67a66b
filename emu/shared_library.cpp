#include "emu/shared_library.h"

#include <dlfcn.h>

namespace emu {

void* OpenSharedLibrary(std::initializer_list<const char*> names, std::string& why) {
    for (const char* name : names) {
        if (void* handle = dlopen(name, RTLD_NOW | RTLD_LOCAL)) return handle;
        if (const char* e = dlerror(); e != nullptr && why.empty()) why = e;
    }
    return nullptr;
}

void* SharedLibrarySymbol(void* handle, const char* symbol) { return dlsym(handle, symbol); }

}  // namespace emu
