#include "emu/batch.h"

#include "sim/model/make_platform.h"
#include "sim/core/trace.h"

namespace emu {

std::size_t RunBatch(std::size_t count, const std::function<sim::Scenario(std::size_t)>& scenario,
                     const std::function<void(std::size_t, std::string&&)>& deliver, const BatchOptions& options) {
    const auto job = [&](std::size_t i) {
        const sim::Scenario s = scenario(i);
        const sim::RunResult run = sim::model::RunWith(options.run, s, *sim::MakePlatform(s));
        std::string out;
        for (const sim::Event& e : run.events) sim::AppendEventLine(out, e);
        sim::AppendEndLine(out, run, true);
        sim::AppendResultLine(out, run);
        return out;
    };
    return sim::RunParallel(count, job, deliver, options.parallel);
}

}  // namespace emu
