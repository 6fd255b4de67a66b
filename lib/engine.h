// What runs the module: the host build (the default) or the flat image under
// emulation. The one place that chooses between them; every command, the
// public API and the benchmarks hand an Engine down instead of choosing.
#pragma once

#include <memory>
#include <optional>
#include <string>

#include "emu/boot_runner.h"
#include "emu/image.h"
#include "emu/image_engine.h"
#include "sim/core/trace.h"
#include "sim/model/boots.h"
#include "sim/scenario/scenario.h"

namespace linksim {

class Engine {
public:
    Engine() = default;  // the host engine
    explicit Engine(emu::Image image);

    // "host" or "image"; image_path names the image to run instead of this
    // build's (only with "image"). Throws emu::ImageError for an image that
    // cannot be loaded, an unknown name, or an image path given to the host engine.
    static Engine Named(const std::string& name, const std::string& image_path = {});

    bool IsImage() const { return image_ != nullptr; }
    const emu::Image* Image() const { return image_.get(); }

    // One run over the platform the scenario describes (a [platform] scenario:
    // its first boot); stats receives the image's figures when it ran.
    sim::core::RunResult Run(const sim::scenario::Scenario& scenario,
                             std::optional<emu::ImageStats>* stats = nullptr) const;
    // Each boot of RunBoots, DiffRuns, CheckExpectation and the sweeps on this
    // engine; with record, the image engine also keeps there what the reports
    // ask of each run (where each access ran, the profile); the host engine keeps nothing there.
    sim::model::BootRunner Runner(std::shared_ptr<emu::RunRecord> record = nullptr) const;

private:
    std::shared_ptr<const emu::Image> image_;
};

// How a run ended, as the exit status of `linksim run`: 0 when it hands the
// platform back (a return, or the halt after the warm reset trigger), 3 when
// it does not (the fatal stop, a halt with nothing to restart the processor),
// 1 when the simulator stopped it.
int RunStatus(const sim::core::RunResult& run);

}  // namespace linksim
