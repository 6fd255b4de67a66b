#include "sim/core/parallel.h"

#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <vector>

namespace sim::core {
namespace {

// What a worker sends back for one job, followed by size bytes: the job's
// output, or the error's message when failed is set.
struct Frame {
    std::uint64_t index;
    std::uint64_t size;
    std::uint32_t failed;
    std::uint32_t reserved;
};

// Each worker talks to the calling process over one socket pair (a pipe in
// both directions): the index of its next job one way, a Frame back. Sockets
// rather than plain pipes so that a write to a process that has gone returns
// an error instead of raising SIGPIPE.
bool WriteAll(int fd, const void* data, std::size_t size) {
    const char* p = static_cast<const char*>(data);
    while (size > 0) {
        const ssize_t n = send(fd, p, size, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

// False at the end of the stream or on an error.
bool ReadAll(int fd, void* data, std::size_t size) {
    char* p = static_cast<char*>(data);
    while (size > 0) {
        const ssize_t n = read(fd, p, size);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) return false;
        p += n;
        size -= static_cast<std::size_t>(n);
    }
    return true;
}

std::string JobFailed(std::size_t index, const std::string& why) {
    return "job " + std::to_string(index) + " failed: " + why;
}

// A worker: runs the jobs it is sent until the calling process closes its
// end. It leaves by _exit, so nothing the fork copied (buffered output, the
// caller's objects) is flushed or destroyed twice.
[[noreturn]] void WorkerMain(int fd, const std::function<std::string(std::size_t)>& job) {
    for (;;) {
        std::uint64_t index = 0;
        if (!ReadAll(fd, &index, sizeof index)) _exit(0);
        std::string out;
        std::uint32_t failed = 0;
        try {
            out = job(static_cast<std::size_t>(index));
        } catch (const std::exception& e) {
            failed = 1;
            out = e.what();
        } catch (...) {
            failed = 1;
            out = "an exception that is not a std::exception";
        }
        const Frame frame{index, out.size(), failed, 0};
        if (!WriteAll(fd, &frame, sizeof frame) || !WriteAll(fd, out.data(), out.size())) _exit(1);
    }
}

std::string DescribeExit(int wstatus) {
    if (WIFSIGNALED(wstatus)) {
        const int sig = WTERMSIG(wstatus);
        return "its worker process was killed by signal " + std::to_string(sig) + " (" + strsignal(sig) + ")";
    }
    if (WIFEXITED(wstatus)) return "its worker process exited with status " + std::to_string(WEXITSTATUS(wstatus));
    return "its worker process died";
}

class Pool {
public:
    struct Worker {
        pid_t pid = -1;
        int fd = -1;
        bool busy = false;
        std::size_t job = 0;
    };

    Pool(unsigned count, const std::function<std::string(std::size_t)>& job, bool ignore_sigint) {
        workers_.reserve(count);
        for (unsigned k = 0; k < count; ++k) {
            int fds[2];
            if (socketpair(AF_UNIX, SOCK_STREAM, 0, fds) != 0)
                throw std::runtime_error(std::string("cannot start a worker process: ") + std::strerror(errno));
            const pid_t pid = fork();
            if (pid < 0) {
                const int err = errno;
                close(fds[0]);
                close(fds[1]);
                throw std::runtime_error(std::string("cannot start a worker process: ") + std::strerror(err));
            }
            if (pid == 0) {
                // The calling process's ends of the other workers' sockets stay with it alone, so that
                // closing them ends those workers.
                for (const Worker& w : workers_) close(w.fd);
                close(fds[0]);
                if (ignore_sigint) signal(SIGINT, SIG_IGN);
                WorkerMain(fds[1], job);
            }
            close(fds[1]);
            workers_.push_back(Worker{pid, fds[0]});
        }
    }

    // Ends the workers: on the normal path they leave when their socket closes; after an error or a
    // deliver that threw, the ones still running a job are stopped.
    ~Pool() { Close(true); }

    void Close(bool stop_running) {
        for (Worker& w : workers_) {
            if (w.fd >= 0) close(w.fd);
            w.fd = -1;
            if (w.pid > 0) {
                if (stop_running && w.busy) kill(w.pid, SIGKILL);
                Reap(w);
            }
        }
    }

    // The worker's exit, once it has gone.
    static int Reap(Worker& w) {
        int wstatus = 0;
        while (waitpid(w.pid, &wstatus, 0) < 0 && errno == EINTR) {
        }
        w.pid = -1;
        return wstatus;
    }

    std::vector<Worker> workers_;
};

}  // namespace

std::size_t RunParallel(std::size_t count, const std::function<std::string(std::size_t)>& job,
                        const std::function<void(std::size_t, std::string&&)>& deliver,
                        const ParallelOptions& options) {
    const auto cancelled = [&] { return options.cancel != nullptr && options.cancel->load(); };
    if (options.workers <= 1) {
        std::size_t i = 0;
        for (; i < count && !cancelled(); ++i) {
            std::string out;
            try {
                out = job(i);
            } catch (const std::exception& e) {
                throw std::runtime_error(JobFailed(i, e.what()));
            }
            deliver(i, std::move(out));
        }
        return i;
    }
    if (count == 0) return 0;

    const unsigned worker_count = static_cast<unsigned>(std::min<std::size_t>(options.workers, count));
    Pool pool(worker_count, job, options.cancel != nullptr);

    std::size_t next = 0;       // the next job to hand out
    std::size_t delivered = 0;  // jobs [0, delivered) have been delivered
    bool stopping = false;      // a job failed: hand out no more
    std::map<std::size_t, std::string> done;
    std::map<std::size_t, std::string> failures;

    const auto hand_out = [&](Pool::Worker& w) {
        if (stopping || next >= count || cancelled()) return;
        const std::uint64_t index = next;
        if (!WriteAll(w.fd, &index, sizeof index)) {
            // It went while idle: the job it was given is the one reported.
            close(w.fd);
            w.fd = -1;
            failures.emplace(next, DescribeExit(Pool::Reap(w)));
            stopping = true;
            return;
        }
        w.busy = true;
        w.job = next++;
    };
    for (Pool::Worker& w : pool.workers_) hand_out(w);

    std::vector<pollfd> fds;
    std::vector<Pool::Worker*> polled;
    for (;;) {
        fds.clear();
        polled.clear();
        for (Pool::Worker& w : pool.workers_) {
            if (!w.busy) continue;
            fds.push_back(pollfd{w.fd, POLLIN, 0});
            polled.push_back(&w);
        }
        if (fds.empty()) break;
        if (poll(fds.data(), fds.size(), -1) < 0) {
            if (errno == EINTR) continue;
            throw std::runtime_error(std::string("waiting for the worker processes: ") + std::strerror(errno));
        }
        for (std::size_t k = 0; k < fds.size(); ++k) {
            if (fds[k].revents == 0) continue;
            Pool::Worker& w = *polled[k];
            Frame frame{};
            std::string out;
            bool received = ReadAll(w.fd, &frame, sizeof frame) && frame.index == w.job;
            if (received) {
                out.resize(frame.size);
                received = ReadAll(w.fd, out.data(), out.size());
            }
            w.busy = false;
            if (!received) {
                kill(w.pid, SIGKILL);  // no effect on one that has died; ends one that sent garbage
                close(w.fd);
                w.fd = -1;
                failures.emplace(w.job, DescribeExit(Pool::Reap(w)));
                stopping = true;
                continue;
            }
            if (frame.failed != 0) {
                failures.emplace(w.job, std::move(out));
                stopping = true;
            } else {
                done.emplace(w.job, std::move(out));
            }
            while (!done.empty() && done.begin()->first == delivered) {
                deliver(delivered, std::move(done.begin()->second));
                done.erase(done.begin());
                ++delivered;
            }
            hand_out(w);
        }
    }
    pool.Close(false);
    // Every job before the first failure was handed out and has finished, so all of them are delivered.
    if (!failures.empty()) throw std::runtime_error(JobFailed(failures.begin()->first, failures.begin()->second));
    return delivered;
}

}  // namespace sim::core
