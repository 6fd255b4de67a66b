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

scenario::Scenario ValuesScenario(const Plan& plan, const std::vector<std::uint64_t>& values) {
    scenario::Scenario s = plan.base;
    for (std::size_t i = 0; i < values.size(); ++i) Apply(s, plan.axes[i].key, values[i]);
    // The platform description depends on [platform] and on socket0Bus (block offset 4) only.
    const bool platform_changed = std::any_of(plan.axes.begin(), plan.axes.end(), [](const Axis& a) {
        return a.key.kind == Key::Kind::kPlatform || (a.key.offset <= 4 && 4 < a.key.offset + a.key.width);
    });
    scenario::Revalidate(s, platform_changed);
    return s;
}

namespace {

Row BootScenario(const std::function<scenario::Scenario()>& scenario, const std::function<std::string()>& name,
                 const model::BootOptions& options) {
    Row row;
    try {
        row = Classify(model::RunBoots(scenario(), options));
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

Row BootCombination(const Plan& plan, std::uint64_t index, const model::BootOptions& options) {
    Row row = BootScenario(
        [&] { return CombinationScenario(plan, index); },
        [&] { return "combination " + std::to_string(index) + " (" + CombinationText(plan, index) + ")"; }, options);
    row.index = index;
    return row;
}

Row BootValues(const Plan& plan, const std::vector<std::uint64_t>& values, const model::BootOptions& options) {
    return BootScenario([&] { return ValuesScenario(plan, values); },
                        [&] { return "the combination " + ValuesText(plan, values); }, options);
}

}  // namespace sim::sweep
