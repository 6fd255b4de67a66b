#include "cli/scenario_arg.h"

#include <filesystem>
#include <iostream>

#include "cli/commands.h"
#include "emu/image.h"
#include "emu/image_engine.h"
#include "sim/bundled.h"

namespace linksim {

sim::Scenario ResolveScenario(const std::string& arg) {
    std::error_code ec;
    if (arg != "-" && !std::filesystem::exists(arg, ec)) {
        if (auto bundled = sim::LoadBundled(arg)) return *bundled;
        throw sim::ScenarioError(arg + ": no such scenario file, and no bundled scenario of that name (" +
                                 BundledNamesHelp() + ")");
    }
    return sim::LoadScenario(arg);
}

std::string BundledNamesHelp() {
    std::string names = "bundled:";
    for (const auto& b : sim::BundledScenarios()) names += std::string(" ") + b.name;
    return names;
}

int ReportError(const std::exception& e) {
    std::cerr << "linksim: " << e.what() << "\n";
    const bool bad_input = dynamic_cast<const sim::InputError*>(&e) != nullptr ||
                           dynamic_cast<const emu::ImageError*>(&e) != nullptr ||
                           dynamic_cast<const emu::LayoutError*>(&e) != nullptr;
    return bad_input ? kExitBadInput : kExitFailure;
}

}  // namespace linksim
