// The TCP auto-handler link: the station is the client of an auto-handler host that loads the
// drives and says which ports to test. The host sends text commands framed by "@" and "+";
// at the end of a run the station answers "@TEST_DONE" with one result-code word per
// requested port.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/tcp_socket.h"

// The host endpoint ("TCPIP.def" [TCPIP] HOST_IP_ADDR and HOST_PORT).
extern char g_HostIpAddr[32];
extern int g_HostPort;
// Port digits of the last "@START_TEST" (at most 16); the digits themselves are
// g_TcpRequestedPort (page_globals.h).
extern int g_TcpPortCount;

// "TCPIP.def" in the program folder.
std::string TcpEndpointPath();
// Reads the endpoint into g_HostIpAddr and g_HostPort.
void ReadTcpEndpoint();
// Writes HOST_PORT and HOST_IP_ADDR back after a successful connect.
void WriteTcpEndpoint();

// The command of one reception: the text from its first "@" through its first "+" (empty when
// the "+" comes first). 0 when the text has no "@" or no "+" after position 0. The reception
// ends at its first zero byte, as a received text does.
int ExtractTcpCommand(const char* data, size_t size, std::string* command);

// "@TEST_DONE" + " %04X" per port 1..g_TcpPortCount + "+".
std::string ComposeTestDone();

// The port digits of a "@START_TEST" command: the text after its first blank (from its start
// when there is none) up to the next "+". Fills g_TcpPortCount (at most 16) and
// g_TcpRequestedPort (0 for a character that is no hexadecimal digit, and for every port
// past the count).
void RecordRequestedPorts(const std::string& command);
// The answer of a start command the station refuses: "@TEST_DONE" with " FFFF" for each of
// its own port digits and "+"; nothing recorded changes.
std::string ComposeRefusedTestDone(const std::string& command);

// The client socket of the link. A reader thread receives; every reception that holds a
// command is handed to the owner's handler on that thread, in order (the page queues it to
// its UI thread).
class ClientSocket {
public:
    using Handler = std::function<void(const std::string& command, const std::string& text)>;
    ~ClientSocket();

    // Creates the socket and connects; 0 with the status text ("Failed to Create Socket",
    // "Failed to Connect") when it cannot.
    int Connect(const std::string& ip, int port, std::string* failure);
    // Starts the reader; commands go to the handler. When the host closes the connection (or
    // it breaks), closed is called once on the reader thread.
    void SetOwner(Handler owner, std::function<void()> closed = {});
    // Sends the whole text; the bytes sent, -1 on an error.
    long Send(const std::string& text);
    // Stops the reader, shuts both directions down and closes.
    void Close();
    bool IsOpen() const { return open_; }

    // One reception: the debug lines and the hand-over (the reader calls it).
    void OnReceive(const char* data, size_t size);

private:
    void ReadLoop();
    mp::TcpClient socket_;
    std::thread reader_;
    std::atomic<bool> stop_{false};
    std::atomic<bool> open_{false};
    std::mutex ownerLock_;
    Handler owner_;
    std::function<void()> closed_;
};

// The production page's socket (one for the whole program run).
ClientSocket& TcpLinkSocket();

// Sends "@TEST_DONE" on the page's socket (a failed send is not reported).
void SendTestDone();
