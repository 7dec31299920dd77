/*
 * Runs a reader thread on the open port while other threads send on it. A reception goes from
 * ReadLoop through SplitPlcReception to the handler, which runs on the reader thread. A send first
 * takes g_PlcBusy, which admits one sender at a time, and then ioLock_, which Close also takes.
 * Close joins the reader before it closes the port.
 */
#include "app/plc_link.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "app/page_globals.h"
#include "device/device_tables.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

std::atomic<int> g_PlcBusy{0};
std::atomic<uint8_t> g_COMPORTStatus[17] = {};
char g_IniPathBuf[260] = {};
std::string g_IniShareFolder;
CPlcSerial g_PlcLink;

namespace {

constexpr int kBaud = 9600;
constexpr size_t kReadChunk = 64;
constexpr int kIdleWaitMs = 1000;
// Send sleeps 10 ms per wait, so 10000 waits make its 100 s limit.
constexpr int kBusyWaits = 10000;
// Time-outs of the line: 20 ms per byte plus 10 ms.
int LineTimeoutMs(size_t bytes) { return static_cast<int>(bytes) * 20 + 10; }

}  // namespace

std::string ComDevicePath(int n) {
    char key[24];
    std::snprintf(key, sizeof key, "COMDEVICE%d", n);
    std::string path = mp::ProfileString(mp::ProgramPath("\\default.ini"), "EXTRA", key, "", 259);
    if (path.empty()) path = "/dev/ttyS" + std::to_string(n - 1);
    return path;
}

PlcReception SplitPlcReception(const char* data, size_t size) {
    PlcReception r;
    const std::string text(data, strnlen(data, size));
    r.command = r.received = text;
    r.loaded =
        text.find("#NEXT%") != std::string::npos || text.find("#START%") != std::string::npos;
    static const std::string kDownload = "DOWNLOADINI";
    const size_t at = text.find(kDownload);
    if (at != std::string::npos) {
        r.command = kDownload;
        // For "DOWNLOADINI:a.ini" the name starts at 0 + 11 + 1 = 12, giving "a.ini".
        const size_t name = at + kDownload.size() + 1;  // one separator character
        r.received = name < text.size() ? text.substr(name) : std::string();
    }
    // The command already equals the reception unless DOWNLOADINI was found, so this changes only
    // that case: "DOWNLOADINI:@x+" ends up with the command "@x+". The search from index 1 ignores
    // a leading '+'.
    const size_t plus = r.received.find('+', 1);
    if (r.received.find('@') != std::string::npos && plus != std::string::npos)
        r.command = r.received;
    return r;
}

CPlcSerial::~CPlcSerial() { Close(); }

int CPlcSerial::OpenPort(int portNumber, int baud) {
    return port_.Open(ComDevicePath(portNumber), baud) ? 1 : 0;
}

int CPlcSerial::Open(int portNumber, Handler owner) {
    if (portNumber <= 0) return 0;
    // An earlier link is gone from here on, even when the new port then fails to open.
    Close();
    if (!OpenPort(portNumber, kBaud)) {
        // Saved first, since the string and message calls below may overwrite errno.
        const int error = errno;
        // COM n is a device of this machine (default.ini [EXTRA] COMDEVICEn): the operator
        // needs to know which one would not open, and why.
        char text[64];
        std::snprintf(text, sizeof text, "Open Com %d Error", portNumber);
        const std::string said =
            std::string(text) + ": " + ComDevicePath(portNumber) + ": " + std::strerror(error);
        mp::DebugOutput(said);
        mp::ShowMessage(said, "PLC", mp::MB_OK);
        return 0;
    }
    open_ = true;
    StartReader(std::move(owner));
    return 1;
}

void CPlcSerial::Close() {
    StopReader();
    std::lock_guard<std::mutex> hold(ioLock_);
    port_.Close();
    open_ = false;
}

void CPlcSerial::StartReader(Handler owner) {
    // Still set from an earlier StopReader; it must be cleared before the thread starts, or the
    // new loop would end at once.
    stop_ = false;
    port_.ResetCancel();
    reader_ = std::thread([this, owner = std::move(owner)] { ReadLoop(owner); });
}

// Must not run on the reader thread, for instance from the handler: the thread would try to join
// itself.
void CPlcSerial::StopReader() {
    if (!reader_.joinable()) return;
    // Set before the cancel, so that a reader woken by it finds the loop condition false.
    stop_ = true;
    port_.Cancel();
    reader_.join();
}

void CPlcSerial::ReadLoop(Handler owner) {
    char buffer[kReadChunk + 1];
    while (!stop_) {
        const long got = port_.Read(buffer, kReadChunk, LineTimeoutMs(kReadChunk));
        if (got <= 0) {
            // Nothing, or a line that failed: rest a while (or until stopped), then try again.
            if (got < 0) port_.WaitCancel(kIdleWaitMs);
            continue;
        }
        const PlcReception r = SplitPlcReception(buffer, static_cast<size_t>(got));
        mp::DebugOutput(std::string(buffer, strnlen(buffer, static_cast<size_t>(got))));
        if (r.loaded) g_COMPORTStatus[1] = 1;
        if (owner) owner(r.command, r.received);
    }
}

int CPlcSerial::Send(const std::string& text, char* reply, size_t replySize) {
    if (!open_) return 0;
    int waits = 0;
    int idle = 0;
    while (!g_PlcBusy.compare_exchange_strong(idle, 1)) {
        // A failed exchange stores the value it found in idle; without this reset the next try
        // would expect 1 and succeed while another send is running.
        idle = 0;
        if (++waits > kBusyWaits) return 0;
        mp::SleepMs(10);
    }
    std::unique_lock<std::mutex> io(ioLock_);
    // The time-out grows with the text: "POWEROFF" has 8 bytes and gets 8 * 20 + 10 = 170 ms.
    int ok = port_.Write(text.data(), text.size(), LineTimeoutMs(text.size())) ? 1 : 0;
    if (ok && reply && replySize > 1) {
        // No caller asks for a reply: the reader would compete for the bytes.
        for (int i = 0; i < 3; ++i) {
            const size_t want = replySize - 1 < 125 ? replySize - 1 : 125;
            const long got = port_.Read(reply, want, LineTimeoutMs(want));
            // An empty read still counts as success, so three of them return 1 with reply
            // untouched. A failed read does not end the loop, and a later try can set ok back to
            // 1.
            ok = got >= 0 ? 1 : 0;
            if (got > 0) {
                reply[got] = 0;
                break;
            }
        }
    }
    io.unlock();
    g_PlcBusy = 0;
    return ok;
}

int SnedPLCCommand(const char* text, char* reply, size_t replySize) {
    return g_PlcLink.Send(text ? text : "", reply, replySize);
}

int SendStartTestResult(int flag) {
    std::string text = "@START_TEST_RES";
    // Positions past this take '2' before HubConnect is looked at, which keeps the index within
    // kMaxPorts. With flag 0 and drives only on ports 1 and 3, both shown, the digits are "1212"
    // and 28 more '2'.
    const int shown = std::min(std::max(g_NumOfButton, 0), kMaxPorts);
    for (int p = 1; p <= 32; ++p) {
        if (p > shown)
            text += '2';
        else if (HubConnect[p] == 1)
            text += flag == 0 ? '1' : '0';
        else
            text += '2';
    }
    text += '+';
    return SnedPLCCommand(text.c_str());
}
