#include "sim/sweep/plan.h"

#include <algorithm>
#include <functional>
#include <stdexcept>

namespace sim::sweep {

std::string CombinationText(const Plan& plan, std::uint64_t index) {
    return ValuesText(plan, Combination(plan.axes, index));
}

std::string ValuesText(const Plan& plan, const std::vector<std::uint64_t>& values) {
    std::string text;
    for (std::size_t i = 0; i < values.size(); ++i)
        text += (i == 0 ? "" : ", ") + plan.axes[i].key.name + "=" + ValueText(plan.axes[i].key, values[i]);
    return text;
}

scenario::Scenario CombinationScenario(const Plan& plan, std::uint64_t index) {
    return ValuesScenario(plan, Combination(plan.axes, index));
}

namespace {

// ValuesScenario into s: assigned over, so that the strings, lists and tables
// of the last combination's scenario take the new one without allocating.
void ValuesInto(scenario::Scenario& s, const Plan& plan, const std::vector<std::uint64_t>& values) {
    s = plan.base;
    for (std::size_t i = 0; i < values.size(); ++i) Apply(s, plan.axes[i].key, values[i]);
    // The platform description depends on [platform] and on socket0Bus (block offset 4) only.
    const bool platform_changed = std::any_of(plan.axes.begin(), plan.axes.end(), [](const Axis& a) {
        return a.key.kind == Key::Kind::kPlatform || (a.key.offset <= 4 && 4 < a.key.offset + a.key.width);
    });
    scenario::Revalidate(s, platform_changed);
}

}  // namespace

scenario::Scenario ValuesScenario(const Plan& plan, const std::vector<std::uint64_t>& values) {
    scenario::Scenario s;
    ValuesInto(s, plan, values);
    return s;
}

namespace {

// The boots of the scenario fill makes in scratch. RunBoots changes the block
// of the scenario it is given in place and leaves the rest, so scratch keeps
// its room for the next fill, which assigns it whole.
Row BootScenario(scenario::Scenario& scratch, const std::function<void(scenario::Scenario&)>& fill,
                 const std::function<std::string()>& name, const model::BootOptions& options) {
    Row row;
    try {
        fill(scratch);
        row = Classify(model::RunBoots(std::move(scratch), options));
    } catch (const scenario::ScenarioError& e) {
        row = Row{};
        row.link_speeds.fill(0xFF);
        row.outcome = e.what();
    } catch (const std::exception& e) {
        throw std::runtime_error(name() + ": " + e.what());
    }
    return row;
}

}  // namespace

Row BootCombinationIn(Scratch& scratch, const Plan& plan, std::uint64_t index, const model::BootOptions& options) {
    Row row = BootScenario(
        scratch.scenario,
        [&](scenario::Scenario& s) {
            CombinationInto(scratch.values, plan.axes, index);
            ValuesInto(s, plan, scratch.values);
        },
        [&] { return "combination " + std::to_string(index) + " (" + CombinationText(plan, index) + ")"; }, options);
    row.index = index;
    return row;
}

Row BootCombination(const Plan& plan, std::uint64_t index, const model::BootOptions& options) {
    Scratch scratch;
    return BootCombinationIn(scratch, plan, index, options);
}

Row BootValues(const Plan& plan, const std::vector<std::uint64_t>& values, const model::BootOptions& options) {
    scenario::Scenario scratch;
    return BootScenario(
        scratch, [&](scenario::Scenario& s) { ValuesInto(s, plan, values); },
        [&] { return "the combination " + ValuesText(plan, values); }, options);
}

}  // namespace sim::sweep
