// A serial line as the station's links use it: opened by device path, raw 8 data bits, no
// parity, one stop bit at a given baud rate, reads and writes with time-outs. A second
// thread may Cancel a read in progress, so a reader thread can be stopped at once.
#pragma once

#include <cstddef>
#include <string>

#include "platform/wake_pipe.h"

namespace mp {

class SerialPort {
public:
    SerialPort() = default;
    ~SerialPort();
    SerialPort(const SerialPort&) = delete;
    SerialPort& operator=(const SerialPort&) = delete;

    // Opens and configures the line; false (errno kept) when the device cannot be opened or
    // is not a terminal.
    bool Open(const std::string& path, int baud);
    void Close();
    bool IsOpen() const { return fd_ >= 0; }

    // Waits up to timeoutMs for data (or for Cancel) and reads at most size bytes. Returns the
    // count, 0 on time-out or cancel, -1 on an error (a line that went away).
    long Read(void* buffer, size_t size, int timeoutMs);
    // Writes all bytes within timeoutMs; false on an error or when the time ran out.
    bool Write(const void* data, size_t size, int timeoutMs);
    // Wakes a Read in progress; later reads return at once until ResetCancel.
    void Cancel();
    void ResetCancel();
    // Waits up to timeoutMs for Cancel only; true when cancelled.
    bool WaitCancel(int timeoutMs);

private:
    int fd_ = -1;
    WakePipe wake_;
};

}  // namespace mp
