#include "lib/batch.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <filesystem>

#include "sim/core/parallel.h"
#include "sim/scenario/scenario.h"

namespace linksim {
namespace {

// What a worker hands back for one scenario: the exit status, the size of what went to stderr, that, then
// the trace.
std::string Pack(const BatchOutput& o) {
    std::string packed(1, static_cast<char>(o.status));
    const auto size = static_cast<std::uint32_t>(o.err.size());
    packed.append(reinterpret_cast<const char*>(&size), sizeof size);
    return packed + o.err + o.out;
}

BatchOutput Unpack(const std::string& packed) {
    std::uint32_t err_size = 0;
    std::memcpy(&err_size, packed.data() + 1, sizeof err_size);
    const std::size_t err_at = 1 + sizeof err_size;
    return {static_cast<unsigned char>(packed[0]), packed.substr(err_at + err_size), packed.substr(err_at, err_size)};
}

int Seriousness(int status) {
    switch (status) {
        case 0:
            return 0;
        case 3:
            return 1;
        case 1:
            return 2;
        default:
            return 3;  // 2, bad input
    }
}

}  // namespace

std::vector<std::string> ExpandScenarios(const std::vector<std::string>& args, bool& any_directory) {
    std::vector<std::string> out;
    any_directory = false;
    for (const std::string& arg : args) {
        std::error_code ec;
        if (!std::filesystem::is_directory(arg, ec)) {
            out.push_back(arg);
            continue;
        }
        any_directory = true;
        std::vector<std::string> files;
        for (const auto& entry : std::filesystem::directory_iterator(arg, ec))
            if (entry.path().extension() == ".toml" && entry.is_regular_file(ec))
                files.push_back(entry.path().string());
        if (ec) throw sim::scenario::ScenarioError(arg + ": cannot list the directory: " + ec.message());
        if (files.empty()) throw sim::scenario::ScenarioError(arg + ": no scenario files (*.toml) in this directory");
        std::sort(files.begin(), files.end());
        out.insert(out.end(), files.begin(), files.end());
    }
    return out;
}

int MoreSerious(int a, int b) { return Seriousness(b) > Seriousness(a) ? b : a; }

BatchResult RunBatch(std::size_t count, const std::function<BatchOutput(std::size_t)>& job,
                     const std::function<void(const BatchOutput&)>& deliver, unsigned workers,
                     const std::atomic<bool>* cancel) {
    BatchResult result;
    result.delivered = sim::core::RunParallel(
        count, [&](std::size_t i) { return Pack(job(i)); },
        [&](std::size_t, std::string&& packed) {
            const BatchOutput o = Unpack(packed);
            deliver(o);
            result.status = MoreSerious(result.status, o.status);
        },
        {.workers = workers, .cancel = cancel});
    return result;
}

}  // namespace linksim
