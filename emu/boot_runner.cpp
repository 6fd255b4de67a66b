#include "emu/boot_runner.h"

#include <memory>

#include "emu/image_engine.h"

namespace emu {

sim::model::BootRunner ImageBootRunner(const Image& image, std::shared_ptr<RunRecord> record) {
    auto shared = std::make_shared<const Image>(image);
    return [shared, record](const sim::scenario::Scenario& s, sim::core::Platform& p) {
        ImageOptions options;
        // An image that says where it records requests reports each through the platform; else the watch infers them.
        auto* watched = shared->record_request ? nullptr : dynamic_cast<sim::model::WatchedPlatform*>(&p);
        if (watched != nullptr) {
            watched->BlockNow(s.host_block);  // the engine reads the platform while it lays the machine out
            options.before_access = [watched](const sim::core::HostBlockBytes& block) { watched->BlockNow(block); };
        }
        std::vector<AccessSite> sites;
        if (record) {
            options.profile = record->profile;
            if (record->sites) options.sites = &sites;
        }
        ImageRun run = RunImageEngine(*shared, s, p, options);
        if (record) {
            record->run_sites.push_back(std::move(sites));
            record->run_stats.push_back(run.stats);
        }
        return std::move(run.result);
    };
}

}  // namespace emu
