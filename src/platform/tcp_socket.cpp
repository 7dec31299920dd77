/*
 * Carries one IPv4 TCP connection from socket creation to close, reporting failures through return
 * values and errno. Create must come before Connect, since the other calls refuse to work without
 * a descriptor. Receive waits on the socket and the wake pipe together, which lets Cancel reach it
 * from another thread.
 */
#include "platform/tcp_socket.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>

namespace mp {

TcpClient::~TcpClient() { Close(); }

bool TcpClient::Create() {
    Close();
    fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    wake_.Clear();
    return fd_ >= 0;
}

bool TcpClient::Connect(const std::string& ipv4, int port, int timeoutMs) {
    if (fd_ < 0) {
        errno = EBADF;
        return false;
    }
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    // The range is checked before the cast to 16 bits, where 65536 would wrap to port 0.
    if (port <= 0 || port > 65535 || inet_pton(AF_INET, ipv4.c_str(), &addr.sin_addr) != 1) {
        errno = EINVAL;
        return false;
    }
    addr.sin_port = htons(static_cast<uint16_t>(port));
    // Non-blocking connect so that an unreachable host costs the time-out, not minutes.
    const int flags = fcntl(fd_, F_GETFL);
    fcntl(fd_, F_SETFL, flags | O_NONBLOCK);
    int rc = connect(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
    if (rc != 0 && errno == EINPROGRESS) {
        pollfd p{fd_, POLLOUT, 0};
        rc = poll(&p, 1, timeoutMs);
        if (rc <= 0) {
            errno = rc == 0 ? ETIMEDOUT : errno;
            return false;
        }
        int err = 0;
        socklen_t len = sizeof err;
        // Poll also reports a refused connection as ready, so the real outcome is read from
        // SO_ERROR.
        getsockopt(fd_, SOL_SOCKET, SO_ERROR, &err, &len);
        if (err != 0) {
            errno = err;
            return false;
        }
        rc = 0;
    }
    // Back to the earlier flags, so that on a blocking socket Send waits for buffer room instead
    // of failing with EAGAIN.
    fcntl(fd_, F_SETFL, flags);
    return rc == 0;
}

long TcpClient::Send(const void* data, size_t size) {
    if (fd_ < 0) {
        errno = EBADF;
        return -1;
    }
    const auto* p = static_cast<const char*>(data);
    size_t sent = 0;
    while (sent < size) {
        // Without MSG_NOSIGNAL, writing to a connection the peer has closed would raise SIGPIPE,
        // which by default ends the process.
        const ssize_t n = send(fd_, p + sent, size - sent, MSG_NOSIGNAL);
        if (n < 0) {
            if (errno == EINTR) continue;
            // If 600 of 1000 bytes went out before the error, the result is 600, so callers must
            // compare it with size.
            return sent > 0 ? static_cast<long>(sent) : -1;
        }
        sent += static_cast<size_t>(n);
    }
    return static_cast<long>(sent);
}

long TcpClient::Receive(void* buffer, size_t size, int timeoutMs) {
    if (fd_ < 0) return -1;
    short revents = 0;
    const WakePipe::Wait wait = wake_.WaitReadable(fd_, timeoutMs, &revents);
    if (wait != WakePipe::Wait::kReadable) return wait == WakePipe::Wait::kIdle ? -2 : -1;
    const ssize_t got = recv(fd_, buffer, size, 0);
    // An interrupted or empty read leaves the connection usable, so it counts as a time-out.
    if (got < 0) return errno == EINTR || errno == EAGAIN ? -2 : -1;
    return static_cast<long>(got);
}

void TcpClient::Close() {
    if (fd_ < 0) return;
    shutdown(fd_, SHUT_RDWR);
    close(fd_);
    // Makes a repeated Close do nothing, as when the destructor follows an explicit one.
    fd_ = -1;
}

void TcpClient::Cancel() { wake_.Signal(); }

}  // namespace mp
