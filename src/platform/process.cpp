#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace mp {

ProcessResult RunProcess(const std::vector<std::string>& argv, unsigned timeoutMs,
                         const std::string& workingFolder) {
    ProcessResult r;
    if (argv.empty()) {
        r.error = "no program";
        return r;
    }
    std::vector<std::string> args = argv;
    if (args[0].find('/') != std::string::npos || args[0].find('\\') != std::string::npos)
        args[0] = NativePath(args[0]);
    std::vector<char*> cargv;
    for (auto& a : args) cargv.push_back(a.data());
    cargv.push_back(nullptr);

    // The working folder is entered in a small pre-exec step: posix_spawn has no portable
    // chdir attribute on this C library, so fork/exec is used when one is asked for.
    pid_t pid = -1;
    if (workingFolder.empty()) {
        int rc = posix_spawnp(&pid, cargv[0], nullptr, nullptr, cargv.data(), environ);
        if (rc != 0) {
            r.error = std::strerror(rc);
            return r;
        }
    } else {
        std::string wf = NativePath(workingFolder);
        int errPipe[2];
        if (pipe2(errPipe, O_CLOEXEC) != 0) {
            r.error = std::strerror(errno);
            return r;
        }
        pid = fork();
        if (pid == 0) {
            close(errPipe[0]);
            int e = 0;
            if (chdir(wf.c_str()) != 0) {
                e = errno;
            } else {
                execvp(cargv[0], cargv.data());
                e = errno;
            }
            (void)!write(errPipe[1], &e, sizeof(e));
            _exit(127);
        }
        close(errPipe[1]);
        if (pid < 0) {
            close(errPipe[0]);
            r.error = std::strerror(errno);
            return r;
        }
        int childErr = 0;
        ssize_t n = read(errPipe[0], &childErr, sizeof(childErr));
        close(errPipe[0]);
        if (n == sizeof(childErr)) {
            waitpid(pid, nullptr, 0);
            r.error = std::strerror(childErr);
            return r;
        }
    }
    r.started = true;

    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        pid_t w = waitpid(pid, &status, timeoutMs ? WNOHANG : 0);
        if (w == pid) {
            if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
            return r;
        }
        if (w < 0 && errno != EINTR) {
            r.error = std::strerror(errno);
            return r;
        }
        if (timeoutMs && std::chrono::steady_clock::now() - start >=
                             std::chrono::milliseconds(timeoutMs)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timedOut = true;
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace mp
