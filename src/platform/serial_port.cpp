#include "platform/serial_port.h"

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>

namespace mp {

namespace {

speed_t BaudConstant(int baud) {
    switch (baud) {
        case 1200:
            return B1200;
        case 2400:
            return B2400;
        case 4800:
            return B4800;
        case 19200:
            return B19200;
        case 38400:
            return B38400;
        case 57600:
            return B57600;
        case 115200:
            return B115200;
        default:
            return B9600;
    }
}

}  // namespace

SerialPort::~SerialPort() { Close(); }

bool SerialPort::Open(const std::string& path, int baud) {
    Close();
    const int fd = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return false;
    termios tio{};
    if (tcgetattr(fd, &tio) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return false;
    }
    // The line's current settings with raw bytes, 8N1 and the baud rate: no echo, no line
    // editing, no translation of CR or LF, so the peer's texts arrive byte for byte.
    cfmakeraw(&tio);
    tio.c_cflag &= ~(PARENB | CSTOPB | CSIZE | CRTSCTS);
    tio.c_cflag |= CS8 | CLOCAL | CREAD;
    tio.c_cc[VMIN] = 0;
    tio.c_cc[VTIME] = 0;
    cfsetispeed(&tio, BaudConstant(baud));
    cfsetospeed(&tio, BaudConstant(baud));
    if (tcsetattr(fd, TCSANOW, &tio) != 0) {
        const int err = errno;
        close(fd);
        errno = err;
        return false;
    }
    fd_ = fd;
    return true;
}

void SerialPort::Close() {
    if (fd_ >= 0) close(fd_);
    fd_ = -1;
}

long SerialPort::Read(void* buffer, size_t size, int timeoutMs) {
    if (fd_ < 0) return -1;
    short revents = 0;
    const WakePipe::Wait wait = wake_.WaitReadable(fd_, timeoutMs, &revents);
    if (wait != WakePipe::Wait::kReadable) return wait == WakePipe::Wait::kIdle ? 0 : -1;
    const ssize_t got = read(fd_, buffer, size);
    if (got < 0) return errno == EAGAIN || errno == EINTR ? 0 : -1;
    // A readable line that gives nothing has hung up.
    if (got == 0 && (revents & (POLLHUP | POLLERR))) return -1;
    return static_cast<long>(got);
}

bool SerialPort::Write(const void* data, size_t size, int timeoutMs) {
    if (fd_ < 0) return false;
    const auto* p = static_cast<const char*>(data);
    // An I/O deadline of the line itself, not one of the station's timed waits.
    using Steady = std::chrono::steady_clock;
    const auto end = Steady::now() + std::chrono::milliseconds(timeoutMs);
    while (size > 0) {
        const ssize_t put = write(fd_, p, size);
        if (put > 0) {
            p += put;
            size -= static_cast<size_t>(put);
            continue;
        }
        if (put < 0 && errno != EAGAIN && errno != EINTR) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(end - Steady::now()).count();
        if (left <= 0) return false;
        pollfd out{fd_, POLLOUT, 0};
        if (poll(&out, 1, static_cast<int>(left)) <= 0) return false;
    }
    return true;
}

void SerialPort::Cancel() { wake_.Signal(); }

bool SerialPort::WaitCancel(int timeoutMs) { return wake_.WaitSignal(timeoutMs); }

void SerialPort::ResetCancel() { wake_.Clear(); }

}  // namespace mp
