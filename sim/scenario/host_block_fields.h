// Every named field of the HostBlock, for scenario files and block dumps.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace sim::scenario {

struct HostBlockField {
    std::string name;      // dotted path, e.g. "socket0.port1.speed2.windowValue"
    std::uint32_t offset;  // from the start of the block
    std::uint32_t width;   // bytes: 1, 2, 4; or 6 for an array of three override pairs
    bool is_option;        // read by the module (false: the results)
};

// In block order.
const std::vector<HostBlockField>& HostBlockFields();
const HostBlockField* FindHostBlockField(const std::string& name);

// The name of the field that holds byte offset of the block, as linksim
// hostblock decode names it: an option or result ("socket0.port1.cap2Enable"),
// or a context record field ("context.hub.port0.linkReady"); "spare" else.
std::string BlockFieldName(std::uint32_t offset);

// The field that holds a byte offset: its name as BlockFieldName gives it, and its bytes.
struct BlockFieldSpan {
    std::string name;
    std::uint32_t offset = 0, size = 1;
};
BlockFieldSpan BlockFieldAt(std::uint32_t offset);

// The option group names: "socket0", "socket1", "hub".
extern const char* const kGroupNames[3];

}  // namespace sim::scenario
