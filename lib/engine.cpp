#include "lib/engine.h"

#include <utility>

#include "emu/boot_runner.h"
#include "emu/image_engine.h"
#include "sim/core/host_engine.h"
#include "sim/model/boots.h"
#include "sim/model/make_platform.h"

namespace linksim {

Engine::Engine(emu::Image image) : image_(std::make_shared<const emu::Image>(std::move(image))) {}

Engine Engine::Named(const std::string& name, const std::string& image_path) {
    if (name != "host" && name != "image") throw emu::ImageError("no engine named " + name + " (host or image)");
    if (!image_path.empty() && name != "image")
        throw emu::ImageError(
            "--image names the image for --engine image; the host engine runs the module's host build");
    if (name == "host") return Engine();
    return Engine(image_path.empty() ? emu::BuiltImage() : emu::LoadImage(image_path));
}

sim::core::RunResult Engine::Run(const sim::scenario::Scenario& scenario, std::optional<emu::ImageStats>* stats) const {
    // The trigger is watched as linksim boot watches it, so that both decide a halt from what the register
    // reads back.
    const std::unique_ptr<sim::core::Platform> platform = sim::model::MakePlatform(scenario);
    sim::model::TriggerWatch watch(*platform);
    sim::core::RunResult run;
    if (!image_) {
        run = sim::core::RunHostEngine(scenario, watch);
    } else {
        emu::ImageRun r = emu::RunImageEngine(*image_, scenario, watch);
        if (stats != nullptr) *stats = r.stats;
        run = std::move(r.result);
    }
    if (run.how == sim::core::EndHow::kHalt) run.trigger_fired = watch.Fired();
    return run;
}

sim::model::BootRunner Engine::Runner(std::shared_ptr<emu::RunRecord> record) const {
    return image_ ? emu::ImageBootRunner(*image_, std::move(record)) : sim::model::BootRunner{};
}

int RunStatus(const sim::core::RunResult& run) {
    if (run.how == sim::core::EndHow::kFault) return 1;
    if (run.how == sim::core::EndHow::kFatal) return 3;
    if (run.how == sim::core::EndHow::kHalt &&
        !run.trigger_fired.value_or(sim::model::WarmResetTrigger(run.events).has_value()))
        return 3;
    return 0;
}

}  // namespace linksim
