/*
 * Wraps a pipe whose unread bytes stand for pending wakes, so a Signal sent before a wait still
 * ends it.
 */
#include "platform/wake_pipe.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <cerrno>

namespace mp {

WakePipe::WakePipe() {
    // Non-blocking ends let Clear stop at an empty pipe and Signal return at a full one.
    if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) fds_[0] = fds_[1] = -1;
}

WakePipe::~WakePipe() {
    for (int fd : fds_)
        if (fd >= 0) close(fd);
}

void WakePipe::Signal() {
    if (fds_[1] >= 0) {
        // A full pipe is already readable, so a failed write loses no wake.
        const char one = 1;
        (void)!write(fds_[1], &one, 1);
    }
}

void WakePipe::Clear() {
    if (fds_[0] < 0) return;
    char sink[64];
    while (read(fds_[0], sink, sizeof sink) > 0) {
    }
}

bool WakePipe::WaitSignal(int timeoutMs) const {
    if (fds_[0] < 0) return false;
    pollfd wake{fds_[0], POLLIN, 0};
    return poll(&wake, 1, timeoutMs) > 0;
}

WakePipe::Wait WakePipe::WaitReadable(int fd, int timeoutMs, short* revents) const {
    pollfd fds[2] = {{fd, POLLIN, 0}, {fds_[0], POLLIN, 0}};
    const int n = poll(fds, fds_[0] >= 0 ? 2 : 1, timeoutMs);
    *revents = fds[0].revents;
    if (n < 0) return errno == EINTR ? Wait::kIdle : Wait::kError;
    // A wake wins over data on fd.
    if (n == 0 || (fds[1].revents & POLLIN)) return Wait::kIdle;
    return Wait::kReadable;
}

}  // namespace mp
