/*
 * Starts a child process, waits for it within an optional time limit and reports how it ended.
 * ExecArgs prepares the arguments for both entry points. RunProcess leaves the standard streams
 * alone and only waits, while RunProcessIo first sends the input, then alternates between
 * collecting output and checking for the child's exit. A child that started is reaped before the
 * result is returned, including after a time-out kill. No state is kept between calls.
 */
#include "platform/process.h"

#include <fcntl.h>
#include <signal.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include "platform/paths.h"

extern char** environ;

namespace mp {

namespace {

// The argument vector as exec takes it, a program path in the system's form. Not copied: the
// pointers point into its own strings.
struct ExecArgs {
    // Needs at least one argument, which both callers check before building it.
    explicit ExecArgs(const std::vector<std::string>& argv) : args(argv) {
        // A bare name is left as it is, so that exec still searches PATH for it.
        if (args[0].find('/') != std::string::npos || args[0].find('\\') != std::string::npos)
            args[0] = NativePath(args[0]);
        // The pointers are taken once args is final; changing args afterwards could leave them
        // dangling.
        for (auto& a : args) cargv.push_back(a.data());
        cargv.push_back(nullptr);
    }
    ExecArgs(const ExecArgs&) = delete;
    ExecArgs& operator=(const ExecArgs&) = delete;
    std::vector<std::string> args;
    std::vector<char*> cargv;
};

}  // namespace

ProcessResult RunProcess(const std::vector<std::string>& argv, unsigned timeoutMs,
                         const std::string& workingFolder) {
    ProcessResult r;
    if (argv.empty()) {
        r.error = "no program";
        return r;
    }
    ExecArgs exec(argv);
    std::vector<char*>& cargv = exec.cargv;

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
        // Converted before the fork, so the child does not have to allocate memory or list
        // folders.
        std::string wf = NativePath(workingFolder);
        int errPipe[2];
        // Carries the child's errno back. A successful exec closes the write end through
        // O_CLOEXEC, so the parent reads zero bytes; a failed chdir or exec sends one int.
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
            // _exit skips the exit handlers and stream buffers inherited from the parent, which
            // would otherwise run or be flushed twice.
            _exit(127);
        }
        // The parent's copy of the write end must go first, or the read below would never see the
        // end of the pipe.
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
            // The child is already on its way out with 127; waiting here keeps it from staying a
            // zombie.
            waitpid(pid, nullptr, 0);
            r.error = std::strerror(childErr);
            return r;
        }
    }
    r.started = true;

    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        int status = 0;
        // Without a limit this call blocks until the child ends; with one it returns at once and
        // the loop looks again every 5 ms.
        pid_t w = waitpid(pid, &status, timeoutMs ? WNOHANG : 0);
        if (w == pid) {
            // A child ended by a signal has no exit status, so exitCode stays -1.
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
            // SIGKILL cannot be caught or ignored, so this blocking wait ends, and it reaps the
            // child.
            waitpid(pid, &status, 0);
            r.timedOut = true;
            return r;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace mp

namespace mp {

namespace {

// Appends what a stream has ready; false once it is closed.
bool Drain(int fd, std::string* into) {
    char buffer[4096];
    for (;;) {
        const ssize_t n = read(fd, buffer, sizeof(buffer));
        if (n > 0) {
            // Bytes past the limit are read and dropped, because a child facing a full pipe would
            // stall. With 65000 bytes held and 4096 read, 536 are kept.
            const size_t room = kProcessOutputLimit - std::min(into->size(), kProcessOutputLimit);
            into->append(buffer, std::min(static_cast<size_t>(n), room));
            continue;
        }
        if (n == 0) return false;
        // EAGAIN means empty for now, so the stream stays open; other errors count as closed.
        return errno == EINTR || errno == EAGAIN;
    }
}

}  // namespace

ProcessResult RunProcessIo(const std::vector<std::string>& argv, ProcessIo* io,
                           unsigned timeoutMs) {
    ProcessResult r;
    if (argv.empty()) {
        r.error = "no program";
        return r;
    }
    ExecArgs exec(argv);
    std::vector<char*>& cargv = exec.cargv;

    // Standard input is a socket so that a child that exits without reading it cannot raise
    // SIGPIPE here (send with MSG_NOSIGNAL).
    int in[2] = {-1, -1}, out[2] = {-1, -1}, err[2] = {-1, -1};
    // Works after a failure at any point, as descriptors not yet opened or already closed are held
    // as -1.
    auto closeAll = [&] {
        for (int fd : {in[0], in[1], out[0], out[1], err[0], err[1]})
            if (fd >= 0) close(fd);
    };
    if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, in) != 0 ||
        pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        r.error = std::strerror(errno);
        closeAll();
        return r;
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The duplicates on 0, 1 and 2 lose the close-on-exec flag, while the originals keep it and
    // vanish at exec.
    posix_spawn_file_actions_adddup2(&actions, in[1], 0);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    posix_spawn_file_actions_adddup2(&actions, err[1], 2);
    pid_t pid = -1;
    const int rc = posix_spawnp(&pid, cargv[0], &actions, nullptr, cargv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // While the parent held the child's ends, the output pipes would never report their end. The
    // -1 below keeps closeAll from closing them twice.
    close(in[1]);
    close(out[1]);
    close(err[1]);
    in[1] = out[1] = err[1] = -1;
    if (rc != 0) {
        r.error = std::strerror(rc);
        closeAll();
        return r;
    }
    r.started = true;

    size_t sent = 0;
    while (sent < io->input.size()) {
        const ssize_t n =
            send(in[0], io->input.data() + sent, io->input.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;  // the child stopped reading: it decides what that means
        sent += static_cast<size_t>(n);
    }
    // Closing tells the child that its input is complete.
    close(in[0]);
    in[0] = -1;
    // Drain reads until nothing is left, so a blocking descriptor would hold the loop there and
    // keep it from noticing an exit or a time-out.
    fcntl(out[0], F_SETFL, O_NONBLOCK);
    fcntl(err[0], F_SETFL, O_NONBLOCK);

    bool outOpen = true, errOpen = true;
    const auto start = std::chrono::steady_clock::now();
    for (;;) {
        // poll ignores an entry whose descriptor is -1, so a closed stream no longer wakes it.
        struct pollfd fds[2] = {{outOpen ? out[0] : -1, POLLIN, 0},
                                {errOpen ? err[0] : -1, POLLIN, 0}};
        // The 20 ms cap lets the exit and time-out checks run even when the child writes nothing.
        poll(fds, 2, 20);
        if (outOpen) outOpen = Drain(out[0], &io->output);
        if (errOpen) errOpen = Drain(err[0], &io->errors);
        int status = 0;
        const pid_t w = waitpid(pid, &status, WNOHANG);
        if (w == pid) {
            // The child may have written its last bytes between the reads above and its exit. One
            // more pass takes them without waiting for the pipe to close, which a grandchild could
            // delay.
            if (outOpen) Drain(out[0], &io->output);
            if (errOpen) Drain(err[0], &io->errors);
            if (WIFEXITED(status)) r.exitCode = WEXITSTATUS(status);
            break;
        }
        if (w < 0 && errno != EINTR) {
            r.error = std::strerror(errno);
            break;
        }
        if (timeoutMs && std::chrono::steady_clock::now() - start >=
                             std::chrono::milliseconds(timeoutMs)) {
            kill(pid, SIGKILL);
            waitpid(pid, &status, 0);
            r.timedOut = true;
            break;
        }
    }
    closeAll();
    return r;
}

}  // namespace mp
