// Events built in code for the trace tests.
#pragma once

#include <cstdint>

#include "sim/core/trace.h"

namespace trace_test {

inline sim::core::Event Cfg(char dir, std::uint8_t width, std::uint8_t bus, std::uint8_t dev, std::uint8_t fn,
                            std::uint16_t off, std::uint32_t value) {
    sim::core::Event e;
    e.kind = sim::core::EventKind::kCfg;
    e.dir = dir;
    e.width = width;
    e.bus = bus;
    e.dev = dev;
    e.fn = fn;
    e.off = off;
    e.value = value;
    return e;
}

}  // namespace trace_test
