/*
 * Starts child programs with posix_spawn in two ways, both with an empty stdin and the caller's
 * environment. RunProgram blocks: it drains two pipes until both end, then reaps the child for its
 * status. Background returns at once with the output going to a file, and its owner polls through
 * WaitFor and Exited. The pid and the reaped flag decide whether there is still a child to wait
 * for or kill.
 */
#include "tests/emu/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

extern char** environ;

namespace emutest {
namespace {

// The pointers alias the strings in argv, which must outlive the spawn call. argv[0] must be there
// and be a path, as posix_spawn does not search PATH.
std::vector<char*> Argv(const std::vector<std::string>& argv) {
    std::vector<char*> v;
    for (const std::string& a : argv) v.push_back(const_cast<char*>(a.c_str()));
    v.push_back(nullptr);
    return v;
}

int StatusOf(int wstatus) { return WIFEXITED(wstatus) ? WEXITSTATUS(wstatus) : -1; }

}  // namespace

Finished RunProgram(const std::vector<std::string>& argv) {
    Finished f;
    int out[2], err[2];
    if (pipe(out) != 0) return f;
    if (pipe(err) != 0) {
        close(out[0]);
        close(out[1]);
        return f;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    posix_spawn_file_actions_addclose(&actions, out[0]);
    posix_spawn_file_actions_addclose(&actions, err[0]);
    pid_t pid = -1;
    std::vector<char*> args = Argv(argv);
    const int rc = posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // The parent's write ends must go before the reading starts, or the pipes would never report
    // their end and the loop would hang.
    close(out[1]);
    close(err[1]);
    if (rc == 0) {
        pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
        std::string* sinks[2] = {&f.out, &f.err};
        int open_fds = 2;
        char buf[4096];
        // Both pipes are watched together, so a child that fills one while the other is quiet does
        // not block.
        while (open_fds > 0 && poll(fds, 2, -1) > 0) {
            for (int i = 0; i < 2; ++i) {
                if (fds[i].fd < 0 || (fds[i].revents & (POLLIN | POLLHUP)) == 0) continue;
                const ssize_t n = read(fds[i].fd, buf, sizeof buf);
                if (n > 0) {
                    sinks[i]->append(buf, static_cast<std::size_t>(n));
                } else {
                    // poll skips negative descriptors; out[0] and err[0] keep the real numbers for
                    // the close below.
                    fds[i].fd = -1;
                    --open_fds;
                }
            }
        }
        int wstatus = 0;
        waitpid(pid, &wstatus, 0);
        f.status = StatusOf(wstatus);
    }
    close(out[0]);
    close(err[0]);
    return f;
}

Background::Background(const std::vector<std::string>& argv, const std::string& log_path) {
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_addopen(&actions, 1, log_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // Sharing one open file gives both streams one offset, so neither overwrites the other.
    posix_spawn_file_actions_adddup2(&actions, 1, 2);
    std::vector<char*> args = Argv(argv);
    pid_t pid = -1;
    if (posix_spawn(&pid, args[0], &actions, nullptr, args.data(), environ) == 0) pid_ = pid;
    posix_spawn_file_actions_destroy(&actions);
}

// A child that never started counts as exited. Once reaped, the pid may be reused, so it is not
// waited for again.
bool Background::Exited() {
    if (pid_ <= 0 || reaped_) return true;
    int wstatus = 0;
    if (waitpid(pid_, &wstatus, WNOHANG) == pid_) reaped_ = true;
    return reaped_;
}

bool Background::WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
    const auto until = std::chrono::steady_clock::now() + timeout;
    while (std::chrono::steady_clock::now() < until) {
        if (done()) return true;
        // One last check catches what the program did between the check above and its exit.
        if (Exited()) return done();
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    return done();
}

Background::~Background() {
    if (pid_ > 0 && !Exited()) {
        kill(pid_, SIGKILL);
        int wstatus = 0;
        waitpid(pid_, &wstatus, 0);
    }
}

}  // namespace emutest
