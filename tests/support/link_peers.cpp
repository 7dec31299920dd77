/*
 * Plays the two peers over real descriptors: a pseudo-terminal master for the PLC and a loopback
 * TCP socket for the host. Both send through WriteAll and receive through ReadFd, which waits with
 * poll so that a silent station costs no more than the limit. The host can read or send only after
 * Accept has taken a connection.
 */
#include "support/link_peers.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/socket.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>

namespace mptest {

namespace {

// The limit covers the whole call, not each read, because end is fixed once. The text returned may
// run past want, and on a timeout or a closed line it is whatever had arrived, so callers must
// check it.
std::string ReadFd(int fd, std::string* buffer, const std::string& want, int limitMs) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(limitMs);
    while (buffer->find(want) == std::string::npos) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end - std::chrono::steady_clock::now())
                              .count();
        // One look at the line even when the limit has passed.
        pollfd p{fd, POLLIN, 0};
        if (poll(&p, 1, left > 0 ? static_cast<int>(left) : 0) <= 0) break;
        char chunk[256];
        const ssize_t n = read(fd, chunk, sizeof chunk);
        if (n <= 0) break;
        buffer->append(chunk, static_cast<size_t>(n));
    }
    // The swap empties the buffer, so bytes that came after want go out with this call and are not
    // kept for the next one.
    std::string all;
    all.swap(*buffer);
    return all;
}

// write may take only part of the text, so the loop goes on from done; an error ends it without a
// report.
void WriteAll(int fd, const std::string& text) {
    size_t done = 0;
    while (done < text.size()) {
        const ssize_t n = write(fd, text.data() + done, text.size() - done);
        if (n <= 0) return;
        done += static_cast<size_t>(n);
    }
}

}  // namespace

FakePlc::FakePlc() {
    master_ = posix_openpt(O_RDWR | O_NOCTTY | O_CLOEXEC);
    if (master_ < 0 || grantpt(master_) != 0 || unlockpt(master_) != 0) return;
    char name[128];
    if (ptsname_r(master_, name, sizeof name) != 0) return;
    slave_ = name;
    slaveKeep_ = open(name, O_RDWR | O_NOCTTY | O_CLOEXEC);
    // The PLC's side sends and receives raw bytes too.
    termios tio{};
    tcgetattr(master_, &tio);
    cfmakeraw(&tio);
    tcsetattr(master_, TCSANOW, &tio);
}

FakePlc::~FakePlc() {
    if (slaveKeep_ >= 0) close(slaveKeep_);
    if (master_ >= 0) close(master_);
}

void FakePlc::Write(const std::string& text) { WriteAll(master_, text); }

std::string FakePlc::ReadUntil(const std::string& want, int limitMs) {
    std::string buffer;
    return ReadFd(master_, &buffer, want, limitMs);
}

FakeHost::FakeHost() {
    listen_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in addr{};
    addr.sin_family = AF_INET;
    addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t len = sizeof addr;
    // Port 0 in the zeroed address lets the system choose a free port, and getsockname reads back
    // which one it was.
    if (bind(listen_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
        listen(listen_, 4) != 0 || getsockname(listen_, reinterpret_cast<sockaddr*>(&addr), &len)) {
        close(listen_);
        listen_ = -1;
        return;
    }
    port_ = ntohs(addr.sin_port);
}

FakeHost::~FakeHost() {
    if (conn_ >= 0) close(conn_);
    if (listen_ >= 0) close(listen_);
}

bool FakeHost::Pending(int waitMs) {
    pollfd p{listen_, POLLIN, 0};
    return poll(&p, 1, waitMs) > 0;
}

bool FakeHost::Accept(int limitMs) {
    // An earlier connection is closed only once a new one is waiting; after a timeout it stays
    // open.
    if (!Pending(limitMs)) return false;
    if (conn_ >= 0) close(conn_);
    conn_ = accept4(listen_, nullptr, nullptr, SOCK_CLOEXEC);
    return conn_ >= 0;
}

void FakeHost::Send(const std::string& text) { WriteAll(conn_, text); }

void FakeHost::Disconnect() {
    if (conn_ >= 0) close(conn_);
    conn_ = -1;
}

std::string FakeHost::ReadUntil(const std::string& want, int limitMs) {
    return ReadFd(conn_, &pending_, want, limitMs);
}

}  // namespace mptest
