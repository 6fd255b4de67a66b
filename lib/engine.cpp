#include "lib/engine.h"

#include "emu/boot_runner.h"
#include "sim/model/make_platform.h"

namespace linksim {

Engine::Engine(emu::Image image) : image_(std::make_shared<const emu::Image>(std::move(image))) {}

Engine Engine::Named(const std::string& name, const std::string& image_path) {
    if (name != "host" && name != "image") throw emu::ImageError("no engine named " + name + " (host or image)");
    if (!image_path.empty() && name != "image")
        throw emu::ImageError("--image names the image for --engine image; the host engine runs the module's host build");
    if (name == "host") return Engine();
    return Engine(image_path.empty() ? emu::BuiltImage() : emu::LoadImage(image_path));
}

sim::RunResult Engine::Run(const sim::Scenario& scenario, std::optional<emu::ImageStats>* stats) const {
    if (!image_) return sim::RunHostEngine(scenario);
    emu::ImageRun r = emu::RunImageEngine(*image_, scenario);
    if (stats != nullptr) *stats = r.stats;
    return std::move(r.result);
}

sim::model::BootRunner Engine::Runner() const {
    return image_ ? emu::ImageBootRunner(*image_) : sim::model::BootRunner{};
}

int RunStatus(const sim::RunResult& run) {
    if (run.how == sim::EndHow::kFault) return 1;
    if (run.how == sim::EndHow::kFatal) return 3;
    if (run.how == sim::EndHow::kHalt && !sim::model::WarmResetTrigger(run.events)) return 3;
    return 0;
}

}  // namespace linksim
