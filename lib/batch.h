// Many scenarios in one command: the files a directory stands for, and each
// scenario's output made on a worker process and delivered in input order.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <string>
#include <vector>

namespace linksim {

// The scenarios the arguments name: a directory stands for every *.toml file
// directly in it, by name. Throws sim::scenario::ScenarioError for a directory that
// cannot be listed or holds none.
std::vector<std::string> ExpandScenarios(const std::vector<std::string>& args, bool& any_directory);

// What one scenario of a batch gave: its exit status and what it wrote.
struct BatchOutput {
    int status = 0;
    std::string out, err;
};

struct BatchResult {
    std::size_t delivered = 0;  // fewer than the count only when cancelled
    int status = 0;             // the most serious of the delivered scenarios' statuses
};

// The most serious of two exit statuses: bad input (2), then a stopped run
// (1), then a run that did not hand the platform back (3), then success.
int MoreSerious(int a, int b);

// Runs job(i) for every i in [0, count) on workers processes (1: in this one)
// and hands each output to deliver in input order. A set cancel flag starts
// no new job. Throws std::runtime_error when a job throws or a worker dies.
BatchResult RunBatch(std::size_t count, const std::function<BatchOutput(std::size_t)>& job,
                     const std::function<void(const BatchOutput&)>& deliver, unsigned workers,
                     const std::atomic<bool>* cancel = nullptr);

}  // namespace linksim
