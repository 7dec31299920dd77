// The PLC link on a serial COM port: a reader thread hands every reception to the production
// page (which queues it to its UI thread), and SnedPLCCommand sends the station's short texts back
// ("POWEROFF", "DOWNLOADINIOK", "DOWNLOADINIFAIL", the "@LOT" echo). Texts carry no line
// ends and no framing; "#START%" and "#NEXT%" are markers inside a reception.
#pragma once

#include <atomic>
#include <cstddef>
#include <functional>
#include <mutex>
#include <string>
#include <thread>

#include "platform/serial_port.h"

extern std::atomic<int> g_PlcBusy;                // 1 while a send is in progress
extern std::atomic<uint8_t> g_COMPORTStatus[17];  // 1: the PLC reported drives loaded
extern char g_IniPathBuf[260];                    // the last INI file fetched by "DOWNLOADINI"
extern std::string g_IniShareFolder;              // where "DOWNLOADINI" fetches from

// The device of COM port n: default.ini [EXTRA] COMDEVICE<n> when set, else /dev/ttyS<n-1>.
std::string ComDevicePath(int portNumber);

// What one reception hands to the page.
struct PlcReception {
    std::string command;   // compared whole by the page
    std::string received;  // the "DOWNLOADINI" file name, or the reception itself
    bool loaded = false;   // carries "#START%" or "#NEXT%"
};
// Splits a reception (ended at its first zero byte). "DOWNLOADINI" followed by one separator
// and a file name gives the command "DOWNLOADINI" and the name; a reception holding "@" and a
// later "+" is its own command.
PlcReception SplitPlcReception(const char* data, size_t size);

class CPlcSerial {
public:
    using Handler = std::function<void(const std::string& command, const std::string& received)>;
    ~CPlcSerial();

    // Opens COM port n (1..) and starts the reader; 0 for port 0 (silently) or after the
    // message "Open Com %d Error" with the device tried and why (caption "PLC").
    int Open(int portNumber, Handler owner);
    void Close();
    bool IsOpen() const { return open_; }

    // Sends the whole text (one send at a time); with a reply buffer, reads up to 3 times at
    // most 125 bytes until something arrives. Non-zero on success.
    int Send(const std::string& text, char* reply, size_t replySize);

private:
    int OpenPort(int portNumber, int baud);
    void StartReader(Handler owner);
    void StopReader();
    void ReadLoop(Handler owner);

    mp::SerialPort port_;
    std::atomic<bool> open_{false};
    std::atomic<bool> stop_{false};
    std::thread reader_;
    std::mutex ioLock_;  // a send never writes to a port being closed
};

extern CPlcSerial g_PlcLink;

// Sends a text to the PLC; 0 when no port is open, the busy flag stayed set for 100 s or the
// write failed.
int SnedPLCCommand(const char* text, char* reply = nullptr, size_t replySize = 0);
// The start acknowledgement: "@START_TEST_RES", one digit per port 1 to [TEST] NUMOFBUTTON ("1"
// a drive and flag 0, "0" a drive and flag not 0, "2" no drive), "2" up to 32 positions, "+".
// A start that was refused answers with flag 1.
int SendStartTestResult(int flag);
