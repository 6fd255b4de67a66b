#include "sim/sweep/run.h"

#include <malloc.h>

#include <algorithm>

#include "sim/core/parallel.h"

namespace sim::sweep {

std::uint64_t Run(const Plan& plan, const RunOptions& options, const std::function<void(Row&&)>& on_row) {
    const std::uint64_t count = plan.Count();
    if (count == 0) return 0;
    // Jobs of up to 256 combinations: few messages between the processes, and
    // enough jobs (about 16 a worker) that the workers finish together.
    const std::uint64_t chunk = std::clamp<std::uint64_t>(count / (std::max(options.workers, 1u) * 16ull), 1, 256);
    const std::uint64_t jobs = (count + chunk - 1) / chunk;
    // Every boot builds and drops snapshots of the whole platform, some 100 KiB each: keep the freed memory
    // in the process (no trimming, no mapping per block) instead of faulting it in again for each combination.
    mallopt(M_MMAP_THRESHOLD, 64 << 20);
    mallopt(M_TRIM_THRESHOLD, 256 << 20);
    // An engine of its own (the image under emulation) translates the code it
    // runs once per process: boot one combination here first, so that every
    // worker starts from the fork with the translation made and shares it.
    // What goes wrong here goes wrong in the worker too, and is reported there.
    if (options.boot.run && options.workers > 1) {
        try {
            BootCombination(plan, plan.IndexAt(0), options.boot);
        } catch (const std::exception&) {
        }
    }
    std::uint64_t ran = 0;
    core::RunParallel(
        static_cast<std::size_t>(jobs),
        [&](std::size_t j) {
            std::string out;
            Scratch scratch;
            const std::uint64_t end = std::min<std::uint64_t>(count, (j + 1) * chunk);
            for (std::uint64_t k = j * chunk; k < end; ++k)
                EncodeRow(out, BootCombinationIn(scratch, plan, plan.IndexAt(k), options.boot));
            return out;
        },
        [&](std::size_t, std::string&& data) {
            for (Row& row : DecodeRows(data)) {
                ++ran;
                on_row(std::move(row));
            }
        },
        core::ParallelOptions{options.workers, options.cancel});
    return ran;
}

}  // namespace sim::sweep
