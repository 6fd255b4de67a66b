// linksim hostblock decode on any block: every byte pattern of the 0x44B
// bytes prints, whatever the records and results hold.
#include <algorithm>
#include <cstdint>
#include <sstream>

#include "sim/reports/host_block_dump.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    sim::core::HostBlockBytes block{};
    std::copy_n(data, std::min(size, block.size()), block.begin());
    std::ostringstream out;
    sim::reports::WriteHostBlockDump(out, block);
    return 0;
}
