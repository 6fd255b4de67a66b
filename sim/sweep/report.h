// How a sweep is shown: the summary of its outcome classes, one row per
// combination as JSON Lines or CSV, and the grid of two varied keys as SVG.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <ostream>
#include <string>
#include <vector>

#include "sim/sweep/sweep.h"

namespace sim::sweep {

// At most this many values of each key in a grid.
constexpr std::uint64_t kMaxGridValues = 512;

// The rows of a sweep as they arrive: each outcome class with its count and
// its simplest combination, and for two varied keys the class of each cell.
class Tally {
public:
    struct Class {
        std::string name;
        Row example;           // the simplest combination that shows it
        unsigned changed = 0;  // how many of its values differ from the platform's own
        std::uint64_t count = 0;
        // After Shrink: the example with the fewest of its changed keys that
        // keep the class (the others at the platform's own values), how it
        // ended, and how many keys were dropped.
        std::vector<std::uint64_t> shrunk;
        Row shrunk_row;
        unsigned dropped = 0;
        const std::vector<std::uint64_t>& Values() const { return shrunk; }
        const Row& Shown() const { return dropped > 0 ? shrunk_row : example; }
    };

    // Throws ScenarioError when the base scenario's [platform] table is bad.
    explicit Tally(const Plan& plan);
    void Add(const Row& row);
    // Shrinks each class's example by delta debugging (sweep::Shrink),
    // booting the candidates in this process with options. A candidate that
    // cannot be run at all does not keep the class.
    void Shrink(const model::BootOptions& options);

    std::uint64_t Ran() const { return ran_; }
    bool AllComplete() const;
    bool AnyFault() const;
    // In class order (ClassBefore).
    std::vector<const Class*> Classes() const;
    // Two varied keys of up to kMaxGridValues values: the class of cell (x, y), x the first key's value
    // index; nullptr where none ran.
    const Class* Cell(std::uint64_t x, std::uint64_t y) const;
    const std::vector<std::uint64_t>& BaseValues() const { return base_; }

private:
    const Plan& plan_;
    std::vector<std::uint64_t> base_;
    std::vector<Class> classes_;
    std::vector<int> cells_;  // class index per combination, -1 none; two varied keys only
    std::uint64_t ran_ = 0;
};

// What the engineer types to see one combination boot by boot:
// "linksim boot SCENARIO --set KEY=VALUE ...", only the values that differ from the platform's own.
std::string BootCommand(const Plan& plan, const Tally& tally, const std::string& scenario_arg,
                        const std::vector<std::uint64_t>& values, const std::string& boot_options);

struct SummaryContext {
    std::string scenario_arg;  // as given on the command line
    std::string boot_options;  // options `linksim boot` needs to boot as the sweep did, e.g. " --max-boots 4"
    std::uint64_t sample_seed = 0;
    bool sample_covers_all = false;  // --sample was not below the product: every combination ran
    bool interrupted = false;
};
void WriteSummary(std::ostream& out, const Plan& plan, const Tally& tally, const SummaryContext& context);

nlohmann::ordered_json RowJson(const Plan& plan, const Row& row);
void WriteCsvHeader(std::ostream& out, const Plan& plan);
void WriteCsvRow(std::ostream& out, const Plan& plan, const Row& row);

// The grid of a sweep over two keys, coloured by outcome class, with a legend.
std::string GridSvg(const Plan& plan, const Tally& tally, const std::string& title);
}  // namespace sim::sweep
