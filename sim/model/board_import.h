// A scenario from the configuration space dump of a real board, in either
// form: the raw register file, or the platform model's description inferred
// from what the dump's registers hold. Both come with a report of what the
// dump shows of the functions the module uses.
#pragma once

#include <string>

#include "sim/scenario/lspci.h"

namespace sim::model {

enum class ImportForm { kRaw, kPlatform };

struct Imported {
    std::string scenario;  // TOML
    std::string report;  // for standard error: every function the module uses, found or missing, and what was inferred
};

// Throws DumpError when the platform form describes a platform the model refuses.
Imported ImportDump(const scenario::Dump& dump, const std::string& name, ImportForm form);

// The vendor id the platform's functions answer with; another vendor's
// function at the same place is another machine's device.
constexpr std::uint16_t kPlatformVendor = 0x1E1E;

}  // namespace sim::model
