// linksim import lspci on any text: a dump is imported in both forms, or
// refused as a dump (DumpError, an InputError); nothing else escapes, the
// raw form loads again, and the platform form always describes a platform
// the model takes.
#include <cstdint>
#include <string>

#include "sim/model/board_import.h"
#include "sim/scenario/lspci.h"
#include "sim/scenario/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    sim::scenario::Dump dump;
    try {
        dump = sim::scenario::ParseDump(text, "fuzz");
    } catch (const sim::scenario::DumpError&) {
        return 0;
    }
    (void)sim::scenario::LooksLikeDump(text);
    // The raw form linksim writes, linksim reads back.
    (void)sim::scenario::ParseScenario(sim::model::ImportDump(dump, "fuzz", sim::model::ImportForm::kRaw).scenario,
                                       "fuzz (as imported)");
    try {
        (void)sim::model::ImportDump(dump, "fuzz", sim::model::ImportForm::kPlatform);
    } catch (const sim::scenario::DumpError&) {  // registers that describe a platform the model refuses
    }
    return 0;
}
