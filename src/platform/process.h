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

// What a child reads and writes through its standard streams.
struct ProcessIo {
    std::string input;   // written to the child's standard input, which is then closed
    std::string output;  // the child's standard output (the first kProcessOutputLimit bytes)
    std::string errors;  // the child's standard error (the first kProcessOutputLimit bytes)
};
constexpr size_t kProcessOutputLimit = 64 * 1024;

// As RunProcess (no working folder), with the standard streams connected to io.
ProcessResult RunProcessIo(const std::vector<std::string>& argv, ProcessIo* io, unsigned timeoutMs);

}  // namespace mp
