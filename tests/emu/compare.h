// Host and image runs side by side: the first place where they differ.
#pragma once

#include <string>

#include "emu/image.h"
#include "sim/core/trace.h"

namespace emutest {

// Empty when the two runs are identical (every event, the end, the block
// bytes); else the first difference, with both sides.
std::string FirstDifference(const sim::core::RunResult& host, const sim::core::RunResult& image);

// The image of this build, loaded once.
const emu::Image& TheImage();

}  // namespace emutest
