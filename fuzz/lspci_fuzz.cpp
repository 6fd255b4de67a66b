// linksim import lspci on any text: the importer refuses it naming the dump,
// or the scenario it makes loads again and builds its register file.
#include <cstdio>
#include <cstdlib>
#include <string>

#include "cli/commands.h"
#include "sim/platform.h"
#include "sim/scenario.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string dump(reinterpret_cast<const char*>(data), size);
    std::string text;
    try {
        sim::CheckUtf8(dump, "dump.txt");  // the importer reads text as every input is read
        text = linksim::LspciScenario(dump, "dump.txt", "board.toml");
    } catch (const sim::InputError& e) {
        if (std::string(e.what()).rfind("dump.txt", 0) != 0) {
            std::fprintf(stderr, "finding: a refusal that does not name the dump: %s\n", e.what());
            std::abort();
        }
        return 0;
    }
    try {
        const sim::Scenario s = sim::ParseScenario(text, "board.toml");
        sim::RegisterFile registers(s);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "finding: the imported scenario does not load again: %s\n", e.what());
        std::abort();
    }
    return 0;
}
