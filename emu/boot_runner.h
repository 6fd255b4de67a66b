// The image engine as the runner of each boot of sim::model::RunBoots.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <vector>

#include "emu/image.h"
#include "emu/image_engine.h"
#include "sim/model/boots.h"

namespace emu {

// What a runner keeps of every run besides its result, in the order of the runs.
struct RunRecord {
    bool sites = false;                                         // keep the site of every event of each run
    std::map<std::uint32_t, std::uint64_t>* profile = nullptr;  // add each run's instructions by address
    std::vector<std::vector<AccessSite>> run_sites;             // per run, with sites
    std::vector<ImageStats> run_stats;                          // per run
};

// Runs every boot on image (copied once, shared by the boots). The block
// lives in the emulator's memory, not at its address in this process, so the
// runner shows it to the boots' request watch before the run and before
// each access of the image to the platform. With record, what it asks for
// is kept of each run.
sim::model::BootRunner ImageBootRunner(const Image& image, std::shared_ptr<RunRecord> record = nullptr);

}  // namespace emu
