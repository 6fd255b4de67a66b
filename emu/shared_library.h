// Libraries the host tools load the first time they need them rather than
// when the process starts, so that a run that never needs one never pays for
// loading and relocating it.
#pragma once

#include <initializer_list>
#include <string>

namespace emu {

// The first of names the dynamic loader finds, opened for good (RTLD_NOW |
// RTLD_LOCAL); nullptr when none is found, with the loader's reason in why.
void* OpenSharedLibrary(std::initializer_list<const char*> names, std::string& why);

// The address of symbol in the library (searched with its dependencies); nullptr when it has none.
void* SharedLibrarySymbol(void* handle, const char* symbol);

}  // namespace emu
