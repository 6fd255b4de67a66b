#include "lib/sweep_plan.h"

#include <set>

namespace linksim {

namespace {

// The largest sample drawn: the draw keeps each index (about 50 bytes each), so memory stays below 1 GB.
constexpr std::uint64_t kMaxSample = 10'000'000;

}  // namespace

SweepSetup PlanSweep(const SweepRequest& r, const std::function<sim::scenario::Scenario()>& load) {
    namespace sw = sim::sweep;
    const auto refuse = [](const std::string& message) { return sim::scenario::InputError(message); };
    if (r.seed && !r.sample)
        throw refuse("--seed " + std::to_string(*r.seed) + ": a seed draws a --sample; give --sample N");

    SweepSetup setup;
    sw::Plan& plan = setup.plan;
    plan.base = load();
    std::set<std::string> keys;
    for (const std::string& v : r.vary) {
        try {
            plan.axes.push_back(sw::ParseVary(v));
            // An axis applies once to every combination, so this refuses a raw scenario at once.
            sim::scenario::Scenario probe = plan.base;
            sw::Apply(probe, plan.axes.back().key, plan.axes.back().ValueAt(0));
        } catch (const sw::SweepError& e) {
            throw refuse("--vary " + v + ": " + e.what());
        }
        if (!keys.insert(plan.axes.back().key.name).second)
            throw refuse("--vary " + v + ": " + plan.axes.back().key.name +
                         " is varied twice; give all its values in one --vary");
    }

    const std::optional<std::uint64_t> product = sw::ProductSize(plan.axes);
    std::string sizes;
    for (const sw::Axis& a : plan.axes)
        sizes += (sizes.empty() ? "" : " x ") + a.key.name + " (" + std::to_string(a.Count()) + ")";
    if (r.sample) {
        if (*r.sample == 0) throw refuse("--sample 0: draw at least one combination");
        if (*r.sample > kMaxSample && (!product || *r.sample < *product))
            throw refuse("--sample " + std::to_string(*r.sample) + ": at most " + std::to_string(kMaxSample) +
                         " combinations are drawn at random (every drawn index is kept until the sweep ends); "
                         "sweep the whole cross product with --max-combinations, or vary fewer values");
        if (*r.sample > r.limit)
            throw refuse("--sample " + std::to_string(*r.sample) + ": above the limit of " + std::to_string(r.limit) +
                         " combinations (--max-combinations)");
        if (product && *r.sample >= *product) setup.sample_covers_all = true;
    } else if (!product || *product > r.limit) {
        throw refuse("the cross product of " + sizes + " is " +
                     (product ? std::to_string(*product) : std::string("2^64 or more")) +
                     " combinations, above the limit of " + std::to_string(r.limit) +
                     ": draw some with --sample N (and --seed S), vary fewer values, or raise --max-combinations");
    }
    // From 2^64 combinations on the indexes would not fit, sample or not.
    if (!product) throw refuse("the cross product of " + sizes + " has 2^64 combinations or more");
    plan.product = *product;
    setup.seed = r.seed.value_or(1);
    if (r.sample && !setup.sample_covers_all) plan.sample = sw::SampleIndices(plan.product, *r.sample, setup.seed);
    return setup;
}

}  // namespace linksim
