// A self-pipe that lets one thread wake another thread's wait on a descriptor at once: the
// links' reader threads wait on their line or socket and on this pipe, so closing a link
// never has to sit out a read time-out.
#pragma once

namespace mp {

class WakePipe {
public:
    WakePipe();
    ~WakePipe();
    WakePipe(const WakePipe&) = delete;
    WakePipe& operator=(const WakePipe&) = delete;

    // Wakes a wait in progress; later waits return at once until Clear.
    void Signal();
    // Drops the wakes signalled so far.
    void Clear();
    // Waits up to timeoutMs for Signal only; true when signalled.
    bool WaitSignal(int timeoutMs) const;

    enum class Wait { kReadable, kIdle, kError };
    // Waits up to timeoutMs for fd to become readable. kIdle: the time ran out, a Signal
    // arrived or a signal handler interrupted the wait; kError: the wait itself failed.
    // revents receives what the wait saw on fd.
    Wait WaitReadable(int fd, int timeoutMs, short* revents) const;

private:
    int fds_[2] = {-1, -1};
};

}  // namespace mp
