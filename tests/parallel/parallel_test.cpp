// The worker pool: outputs in input order whatever order the jobs finish in, each job in a worker process
// of its own address space, failures named by job index with every earlier job delivered, cancellation,
// and no worker left behind.
#include "sim/core/parallel.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "sim/core/trace.h"
#include "sim/model/make_platform.h"
#include "sim/scenario/bundled.h"

namespace {

struct Delivered {
    std::vector<std::size_t> order;
    std::vector<std::string> outputs;
};

// Every worker has been waited for: this process has no child left.
void ExpectNoChildren() {
    errno = 0;
    EXPECT_EQ(waitpid(-1, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD);
}

// An output that says which job made it, long enough for some jobs to fill a socket buffer many times over.
std::string OutputOf(std::size_t i) {
    return std::to_string(i) + ":" + std::string(i % 5 == 0 ? 3 << 20 : i, static_cast<char>('a' + i % 26));
}

std::function<void(std::size_t, std::string&&)> Collect(Delivered& d) {
    return [&d](std::size_t i, std::string&& out) {
        d.order.push_back(i);
        d.outputs.push_back(std::move(out));
    };
}

class RunParallelWorkers : public ::testing::TestWithParam<unsigned> {};

TEST_P(RunParallelWorkers, DeliversEveryOutputInInputOrder) {
    constexpr std::size_t kCount = 40;
    Delivered d;
    // The early jobs take longest, so the workers finish them out of order.
    const auto job = [](std::size_t i) {
        usleep(static_cast<useconds_t>((kCount - i) * 300));
        return OutputOf(i);
    };
    const std::size_t n = sim::core::RunParallel(kCount, job, Collect(d), {.workers = GetParam()});
    EXPECT_EQ(n, kCount);
    ASSERT_EQ(d.order.size(), kCount);
    for (std::size_t i = 0; i < kCount; ++i) {
        EXPECT_EQ(d.order[i], i);
        EXPECT_EQ(d.outputs[i], OutputOf(i));
    }
    ExpectNoChildren();
}

TEST_P(RunParallelWorkers, AJobThatThrowsIsNamedAfterEveryEarlierJobIsDelivered) {
    Delivered d;
    const auto job = [](std::size_t i) -> std::string {
        if (i == 7 || i == 12) throw std::invalid_argument("bad input " + std::to_string(i));
        return OutputOf(i);
    };
    try {
        sim::core::RunParallel(20, job, Collect(d), {.workers = GetParam()});
        FAIL() << "no error";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "job 7 failed: bad input 7");
    }
    EXPECT_EQ(d.order, (std::vector<std::size_t>{0, 1, 2, 3, 4, 5, 6}));
    ExpectNoChildren();
}

TEST_P(RunParallelWorkers, CancelStartsNoNewJobAndDeliversWhatFinished) {
    constexpr std::size_t kCount = 200;
    // How many jobs have started, counted across the workers in memory they share with this process.
    void* shared =
        mmap(nullptr, sizeof(std::atomic<unsigned>), PROT_READ | PROT_WRITE, MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* started = new (shared) std::atomic<unsigned>(0);
    std::atomic<bool> cancel{false};
    Delivered d;
    const auto job = [&](std::size_t i) {
        started->fetch_add(1);
        if (i > 3) usleep(20000);  // the later jobs keep their workers busy until the flag is long set
        return OutputOf(i);
    };
    const auto deliver = [&](std::size_t i, std::string&& out) {
        Collect(d)(i, std::move(out));
        if (i == 3) cancel = true;
    };
    const std::size_t n = sim::core::RunParallel(kCount, job, deliver, {.workers = GetParam(), .cancel = &cancel});
    // Every job that started was finished and delivered, in order; none started after the flag was seen.
    EXPECT_EQ(n, started->load());
    EXPECT_LT(n, kCount);
    if (GetParam() == 1) {
        EXPECT_EQ(n, 4u);
    }
    ASSERT_EQ(d.order.size(), n);
    for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(d.order[i], i);
    ExpectNoChildren();

    started->store(0);
    Delivered none;
    EXPECT_EQ(sim::core::RunParallel(kCount, job, Collect(none), {.workers = GetParam(), .cancel = &cancel}), 0u);
    EXPECT_TRUE(none.order.empty());
    EXPECT_EQ(started->load(), 0u);
    munmap(shared, sizeof(std::atomic<unsigned>));
}

TEST_P(RunParallelWorkers, ADeliverThatThrowsStopsTheWorkers) {
    const auto deliver = [](std::size_t i, std::string&&) {
        if (i == 2) throw std::logic_error("output refused");
    };
    const auto job = [](std::size_t i) {
        if (i > 4) pause();  // would never finish on its own
        return OutputOf(i);
    };
    EXPECT_THROW(sim::core::RunParallel(50, job, deliver, {.workers = GetParam()}), std::logic_error);
    ExpectNoChildren();
}

INSTANTIATE_TEST_SUITE_P(, RunParallelWorkers, ::testing::Values(1u, 4u, 64u),
                         [](const auto& info) { return "workers" + std::to_string(info.param); });

TEST(RunParallel, EachJobRunsInAWorkerProcessOfItsOwn) {
    static int touched = 0;
    const pid_t self = getpid();
    std::vector<std::string> pids;
    const auto job = [](std::size_t) {
        ++touched;  // in the worker's copy only
        return std::to_string(getpid()) + "/" + std::to_string(touched);
    };
    sim::core::RunParallel(6, job, [&](std::size_t, std::string&& out) { pids.push_back(out); }, {.workers = 3});
    EXPECT_EQ(touched, 0);
    for (const std::string& p : pids) EXPECT_NE(p.substr(0, p.find('/')), std::to_string(self)) << p;

    pids.clear();
    sim::core::RunParallel(2, job, [&](std::size_t, std::string&& out) { pids.push_back(out); }, {.workers = 1});
    EXPECT_EQ(pids, (std::vector<std::string>{std::to_string(self) + "/1", std::to_string(self) + "/2"}));
    EXPECT_EQ(touched, 2);
    touched = 0;
}

TEST(RunParallel, AWorkerThatDiesIsNamedByItsJob) {
    const struct {
        const char* name;
        void (*die)();
        const char* words;
    } cases[] = {
        {"killed", [] { raise(SIGKILL); }, "job 5 failed: its worker process was killed by signal 9"},
        {"exits", [] { _exit(3); }, "job 5 failed: its worker process exited with status 3"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Delivered d;
        const auto job = [&](std::size_t i) {
            if (i == 5) c.die();
            return OutputOf(i);
        };
        try {
            sim::core::RunParallel(30, job, Collect(d), {.workers = 4});
            ADD_FAILURE() << "no error";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(c.words), std::string::npos) << e.what();
        }
        EXPECT_EQ(d.order, (std::vector<std::size_t>{0, 1, 2, 3, 4}));
        ExpectNoChildren();
    }
}

TEST(RunParallel, NoJobsNoCalls) {
    bool called = false;
    const auto job = [&](std::size_t) {
        called = true;
        return std::string();
    };
    EXPECT_EQ(sim::core::RunParallel(0, job, [&](std::size_t, std::string&&) { called = true; }, {.workers = 8}), 0u);
    EXPECT_FALSE(called);
}

// The reason for processes: host runs map the HostBlock at its fixed address, so each needs its own
// address space; several at once give exactly the traces of one after another.
TEST(RunParallel, HostRunsInWorkersMatchRunsInThisProcess) {
    std::vector<sim::scenario::Scenario> scenarios;
    for (const sim::scenario::BundledScenario& b : sim::scenario::BundledScenarios()) {
        std::optional<sim::scenario::Scenario> s = sim::scenario::LoadBundled(b.name);
        ASSERT_TRUE(s) << b.name;
        scenarios.push_back(*s);
    }
    const auto job = [&](std::size_t i) {
        std::ostringstream out;
        sim::core::WriteJsonl(out, sim::model::RunHostEngine(scenarios[i % scenarios.size()]));
        return out.str();
    };
    const std::size_t count = 3 * scenarios.size();
    std::vector<std::string> serial, parallel;
    sim::core::RunParallel(count, job, [&](std::size_t, std::string&& out) { serial.push_back(out); });
    sim::core::RunParallel(count, job, [&](std::size_t, std::string&& out) { parallel.push_back(out); },
                           {.workers = 6});
    ASSERT_EQ(parallel.size(), count);
    for (std::size_t i = 0; i < count; ++i) EXPECT_EQ(parallel[i], serial[i]) << "scenario " << i;
}

}  // namespace
