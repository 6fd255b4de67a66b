// The image engine as the runner of each boot of sim::model::RunBoots.
#pragma once

#include "emu/image.h"
#include "sim/model/boots.h"

namespace emu {

// Runs every boot on image (copied once, shared by the boots). The block
// lives in the emulator's memory, not at its address in this process, so the
// runner shows it to the boots' request watch before the run and before
// each access of the image to the platform.
sim::model::BootRunner ImageBootRunner(const Image& image);

}  // namespace emu
