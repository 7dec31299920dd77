/*
 * Turns the host's text into commands and composes the station's answers. Connect opens the socket
 * and SetOwner then starts the reader thread, which passes each reception through OnReceive and
 * ExtractTcpCommand to the owner's handler. RecordRequestedPorts sets the port count that
 * ComposeTestDone later answers with, so it has to run before the answer is composed. The handlers
 * are shared between threads under ownerLock_, while stop_ and open_ are atomic.
 */
#include "app/tcp_link.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "app/page_globals.h"
#include "device/utilities.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

char g_HostIpAddr[32] = {};
int g_HostPort = 0;
int g_TcpPortCount = 0;

namespace {
constexpr int kConnectTimeoutMs = 5000;
constexpr size_t kReceiveBuffer = 1024;
}  // namespace

std::string TcpEndpointPath() { return mp::ProgramPath("\\TCPIP.def"); }

void ReadTcpEndpoint() {
    std::memset(g_HostIpAddr, 0, sizeof g_HostIpAddr);
    const std::string path = TcpEndpointPath();
    GetPrivateProfileString("TCPIP", "HOST_IP_ADDR", "0.0.0.0", g_HostIpAddr, sizeof g_HostIpAddr,
                            path.c_str());
    g_HostPort = static_cast<int>(GetPrivateProfileInt("TCPIP", "HOST_PORT", 0, path.c_str()));
}

void WriteTcpEndpoint() {
    const std::string path = TcpEndpointPath();
    mp::WriteProfileString(path, "TCPIP", "HOST_PORT", std::to_string(g_HostPort));
    mp::WriteProfileString(path, "TCPIP", "HOST_IP_ADDR", g_HostIpAddr);
}

int ExtractTcpCommand(const char* data, size_t size, std::string* command) {
    const std::string text(data, strnlen(data, size));
    const size_t a = text.find('@');
    const size_t b = text.find('+');
    // Both searches start at the beginning of the text: "@START_TEST 12+" gives the whole text,
    // while "x+@A+" has its first "+" at 1 and its "@" at 2, so it gives an empty command and
    // still returns 1.
    if (a == std::string::npos || b == std::string::npos || b == 0) return 0;
    *command = b < a ? std::string() : text.substr(a, b - a + 1);
    return 1;
}

std::string ComposeTestDone() {
    std::string reply = "@TEST_DONE";
    // The clamp keeps the index within ports 1 to 16. With a count of 2 and the codes 0 and 0x1F
    // the reply is "@TEST_DONE 0000 001F+".
    const int count = g_TcpPortCount < 0 ? 0 : (g_TcpPortCount > 16 ? 16 : g_TcpPortCount);
    for (int p = 1; p <= count; ++p) {
        char word[8];
        std::snprintf(word, sizeof word, " %04X", g_PortResultCode[p].load());
        reply += word;
    }
    return reply + "+";
}

namespace {
// The port digits of a start command into digits[1..16]; returns their number.
int ParseRequestedPorts(const std::string& command, int digits[17]) {
    // For "@START_TEST 12A+" the blank is at 11, so the digits run from 12 up to the "+" at 15:
    // the count is 3 and digits[1..3] become 1, 2 and 10.
    const size_t blank = command.find(' ');
    const size_t from = blank == std::string::npos ? 0 : blank + 1;
    size_t to = command.find('+', from);
    if (to == std::string::npos) to = command.size();
    const size_t count = to - from > 16 ? 16 : to - from;
    for (int i = 0; i <= 16; ++i) digits[i] = 0;
    for (size_t i = 1; i <= count; ++i) {
        const char c = command[from + i - 1];
        int v = 0;
        if (c >= '0' && c <= '9') v = c - '0';
        if (c >= 'a' && c <= 'f') v = c - 'a' + 10;
        if (c >= 'A' && c <= 'F') v = c - 'A' + 10;
        digits[i] = v;
    }
    return static_cast<int>(count);
}
}  // namespace

void RecordRequestedPorts(const std::string& command) {
    int digits[17];
    g_TcpPortCount = ParseRequestedPorts(command, digits);
    for (int p = 0; p <= 16; ++p) g_TcpRequestedPort[p] = digits[p];
}

std::string ComposeRefusedTestDone(const std::string& command) {
    int digits[17];
    // The digits go to a local array, so a refusal leaves alone the count that ComposeTestDone
    // will use.
    const int count = ParseRequestedPorts(command, digits);
    std::string text = "@TEST_DONE";
    for (int p = 1; p <= count; ++p) text += " FFFF";
    return text + "+";
}

ClientSocket::~ClientSocket() { Close(); }

int ClientSocket::Connect(const std::string& ip, int port, std::string* failure) {
    Close();
    if (!socket_.Create()) {
        *failure = "Failed to Create Socket";
        return 0;
    }
    if (!socket_.Connect(ip, port, kConnectTimeoutMs)) {
        socket_.Close();
        *failure = "Failed to Connect";
        return 0;
    }
    open_ = true;
    return 1;
}

void ClientSocket::SetOwner(Handler owner, std::function<void()> closed) {
    {
        std::lock_guard<std::mutex> hold(ownerLock_);
        owner_ = std::move(owner);
        closed_ = std::move(closed);
    }
    // The reader starts only on an open socket, so Connect comes before this call; a later call
    // just swaps the handlers under the running reader. stop_ is reset before the thread starts,
    // because Close leaves it true and the loop would end at once.
    if (open_ && !reader_.joinable()) {
        stop_ = false;
        reader_ = std::thread([this] { ReadLoop(); });
    }
}

long ClientSocket::Send(const std::string& text) {
    if (!open_) {
        errno = ENOTCONN;
        return -1;
    }
    return socket_.Send(text.data(), text.size());
}

// Must not run on the reader thread, because it joins that thread. stop_ is set before Cancel so
// that a receive which ends now does not call closed, and the socket is closed only after the
// join, when the reader no longer uses it.
void ClientSocket::Close() {
    stop_ = true;
    socket_.Cancel();
    if (reader_.joinable()) reader_.join();
    socket_.Close();
    open_ = false;
}

void ClientSocket::ReadLoop() {
    char buffer[kReceiveBuffer];
    while (!stop_) {
        const long got = socket_.Receive(buffer, sizeof buffer - 1, -1);
        if (got == -2) continue;
        // A closed or broken connection: nothing more arrives from it, and the owner hears of
        // it at once so the page does not go on showing a link that is gone.
        if (got <= 0) {
            std::function<void()> closed;
            {
                // The copy lets the callback run outside the lock, so it may call SetOwner without
                // blocking on ownerLock_.
                std::lock_guard<std::mutex> hold(ownerLock_);
                closed = closed_;
            }
            if (!stop_ && closed) closed();
            return;
        }
        OnReceive(buffer, static_cast<size_t>(got));
    }
}

void ClientSocket::OnReceive(const char* data, size_t size) {
    const std::string text(data, strnlen(data, size));
    mp::DebugOutput("ClientSocket => " + text);
    std::string command;
    if (!ExtractTcpCommand(data, size, &command)) return;
    mp::DebugOutput(command);
    Handler owner;
    {
        std::lock_guard<std::mutex> hold(ownerLock_);
        owner = owner_;
    }
    if (owner) owner(command, text);
}

ClientSocket& TcpLinkSocket() {
    static ClientSocket socket;
    return socket;
}

void SendTestDone() { TcpLinkSocket().Send(ComposeTestDone()); }
