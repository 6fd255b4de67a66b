// A sweep's plan: the base scenario, its axes and the combinations to boot,
// and booting one combination as `linksim boot` does.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "sim/model/boots.h"
#include "sim/scenario/scenario.h"
#include "sim/sweep/classify.h"
#include "sim/sweep/values.h"

namespace sim::sweep {

struct Plan {
    scenario::Scenario base;
    std::vector<Axis> axes;
    std::uint64_t product = 0;
    std::vector<std::uint64_t> sample;  // empty: every combination
    std::uint64_t Count() const { return sample.empty() ? product : sample.size(); }
    std::uint64_t IndexAt(std::uint64_t k) const { return sample.empty() ? k : sample[k]; }
};

// "platform.hub.strap_speed=2, requestedSpeed=0x1": the values of one combination.
std::string CombinationText(const Plan& plan, std::uint64_t index);
std::string ValuesText(const Plan& plan, const std::vector<std::uint64_t>& values);  // the same of values
// The scenario of one combination.
scenario::Scenario CombinationScenario(const Plan& plan, std::uint64_t index);
// The scenario of one value of each axis, in axis order (a value need not be among the axis's own).
scenario::Scenario ValuesScenario(const Plan& plan, const std::vector<std::uint64_t>& values);
// Boots one combination as `linksim boot` does; a refused platform description gives an "invalid" row.
// Throws std::runtime_error naming the combination when it cannot be run at all (the engine cannot lay it out).
Row BootCombination(const Plan& plan, std::uint64_t index, const model::BootOptions& options);
// The same for values, one of each axis; the row's index is 0.
Row BootValues(const Plan& plan, const std::vector<std::uint64_t>& values, const model::BootOptions& options);

// The scenario and the values of the combinations a worker boots, kept from one to the next.
struct Scratch {
    scenario::Scenario scenario;
    std::vector<std::uint64_t> values;
};
// BootCombination in scratch, which keeps its room for the next combination.
Row BootCombinationIn(Scratch& scratch, const Plan& plan, std::uint64_t index, const model::BootOptions& options);

}  // namespace sim::sweep
