// What the module tells whoever watches a run besides its hardware accesses.
// On the host the simulated platform hears it; the flat image has no one to
// tell, so there the hook is empty and emits no code (the image under the
// emulator is watched at the recording function's address instead).
#ifndef LINKINIT_PLATFORM_TRACE_HOOK_H
#define LINKINIT_PLATFORM_TRACE_HOOK_H

#include <stdint.h>

namespace linkinit {

#if defined(__i386__)
inline void NoteResetRequest(uint8_t) {}
#else
// The module recorded a reset request of this kind (1..6), repeated ones too.
void NoteResetRequest(uint8_t kind);
#endif

}  // namespace linkinit

#endif
