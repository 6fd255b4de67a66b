// Runs a program from an argument vector (no shell) and collects its output.
#pragma once

#include <chrono>
#include <functional>
#include <string>
#include <vector>

namespace emutest {

struct Finished {
    int status = -1;  // exit status; -1 when it did not exit normally
    std::string out;
    std::string err;
};

// Runs argv[0] with argv, waits for it to end.
Finished RunProgram(const std::vector<std::string>& argv);

// A program running in the background; ended (SIGKILL to its own pid) when
// this object goes.
class Background {
public:
    // stdout and stderr go to log_path.
    Background(const std::vector<std::string>& argv, const std::string& log_path);
    ~Background();
    Background(const Background&) = delete;
    Background& operator=(const Background&) = delete;

    bool Started() const { return pid_ > 0; }
    // Polls until done() is true, the program exits, or timeout passes; true when done() became true.
    bool WaitFor(const std::function<bool()>& done, std::chrono::milliseconds timeout);
    bool Exited();

private:
    int pid_ = -1;
    bool reaped_ = false;
};

}  // namespace emutest
