// Child processes, started with an argument vector (never through a shell).
#pragma once

#include <string>
#include <vector>

namespace mp {

struct ProcessResult {
    bool started = false;
    bool timedOut = false;  // the child was killed after the time-out
    int exitCode = -1;      // exit status, or -1 when it did not exit normally
    std::string error;      // why it did not start
};

// Runs argv[0] (a path; not looked up on PATH unless it holds no '/') with the arguments,
// in workingFolder when not empty, and waits at most timeoutMs (0 = no limit) in real time.
ProcessResult RunProcess(const std::vector<std::string>& argv, unsigned timeoutMs,
                         const std::string& workingFolder = "");

}  // namespace mp
