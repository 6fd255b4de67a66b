#include "emu/boot_runner.h"

#include <memory>

#include "emu/image_engine.h"

namespace emu {

sim::model::BootRunner ImageBootRunner(const Image& image) {
    auto shared = std::make_shared<const Image>(image);
    return [shared](const sim::Scenario& s, sim::Platform& p) {
        ImageOptions options;
        if (auto* watched = dynamic_cast<sim::model::WatchedPlatform*>(&p)) {
            watched->BlockNow(s.host_block);  // the engine reads the platform while it lays the machine out
            options.before_access = [watched](const sim::HostBlockBytes& block) { watched->BlockNow(block); };
        }
        return RunImageEngine(*shared, s, p, options).result;
    };
}

}  // namespace emu
