#include "emu/batch.h"

#include "sim/core/trace.h"
#include "sim/model/make_platform.h"

namespace emu {

std::size_t RunBatch(std::size_t count, const std::function<sim::scenario::Scenario(std::size_t)>& scenario,
                     const std::function<void(std::size_t, std::string&&)>& deliver, const BatchOptions& options) {
    const auto job = [&](std::size_t i) {
        const sim::scenario::Scenario s = scenario(i);
        const sim::core::RunResult run = sim::model::RunWith(options.run, s, *sim::model::MakePlatform(s));
        std::string out;
        for (const sim::core::Event& e : run.events) sim::core::AppendEventLine(out, e);
        sim::core::AppendEndLine(out, run, true);
        sim::core::AppendResultLine(out, run);
        return out;
    };
    return sim::core::RunParallel(count, job, deliver, options.parallel);
}

}  // namespace emu
