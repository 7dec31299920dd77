// A TCP client connection for the station's links: blocking connect with a time-out, whole
// sends, receives that wait with a time-out and can be woken from another thread.
#pragma once

#include <cstddef>
#include <string>

#include "platform/wake_pipe.h"

namespace mp {

class TcpClient {
public:
    TcpClient() = default;
    ~TcpClient();
    TcpClient(const TcpClient&) = delete;
    TcpClient& operator=(const TcpClient&) = delete;

    // Creates the stream socket; false with errno when the system refuses one.
    bool Create();
    // Connects to a dotted IPv4 address; false with errno (EINVAL for a bad address,
    // ETIMEDOUT when the host does not answer within timeoutMs).
    bool Connect(const std::string& ipv4, int port, int timeoutMs);
    // Sends the bytes; the count sent (all of them unless the link failed), -1 on an error.
    long Send(const void* data, size_t size);
    // Waits up to timeoutMs for data or Cancel: the count received, 0 when the peer closed the
    // connection, -1 on an error, -2 on time-out or cancel.
    long Receive(void* buffer, size_t size, int timeoutMs);
    // Shuts both directions down and closes the socket.
    void Close();
    void Cancel();  // wakes a Receive in progress
    bool IsOpen() const { return fd_ >= 0; }

private:
    int fd_ = -1;
    WakePipe wake_;
};

}  // namespace mp
