// Many independent jobs on forked worker processes, their outputs delivered
// in input order. Processes, not threads: the host engine maps the HostBlock
// at its fixed 32-bit address, so two host runs cannot share an address space.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>

namespace sim::core {

struct ParallelOptions {
    unsigned workers = 1;                       // <= 1: in this process, no fork
    const std::atomic<bool>* cancel = nullptr;  // set (e.g. from a SIGINT handler): start no new job, finish cleanly
};

// Runs job(i) for every i in [0, count), on forked worker processes, and calls deliver(i, output) in the
// calling process in input order, each as soon as it and every job before it are done. Returns how many
// were delivered (fewer than count only when cancelled). A job that throws or a worker that dies is
// reported by throwing std::runtime_error naming the job index.
//
// Each worker is a fork of the calling process taken when RunParallel starts, so a job sees the caller's
// state as it was then; what a job changes stays in its worker. Every job before a failing one is
// delivered before the error is thrown. With a cancel flag, the workers ignore SIGINT: the flag is how
// the calling process stops them.
std::size_t RunParallel(std::size_t count, const std::function<std::string(std::size_t)>& job,
                        const std::function<void(std::size_t, std::string&&)>& deliver,
                        const ParallelOptions& options = {});

}  // namespace sim::core
