// The "Clear SMART Tool" tab: up to eight drives that run their final firmware get their SMART
// data cleared (with or without a quick erase), optionally a microcode image first, a
// controller reset, a MID and a security lock, each port on a worker thread of its own. Every
// port's outcome goes into its status text and one line of the day's fixed-column log.
//
// CClearSmartToolPage holds the page's data and does the work; the Qt page is a view over it.
// Port texts go through a port-list sink: row port - 1, column kStatusColumn the status text,
// column kIdentityColumn the identity text. The colour of a status text follows
// g_ClearSmartPortState of its port.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/drive_use.h"
#include "device/transport.h"
#include "platform/ui_bridge.h"
#include "tools/side_scan.h"

constexpr int kClearSmartPorts = 8;
constexpr uint32_t kMicrocodeSize = 0xC0C00;     // the microcode image, 789,504 bytes
constexpr uint32_t kMicrocodeCopySize = 917504;  // each port's private copy
constexpr uint32_t kMicrocodePiece = 65536;      // one DOWNLOAD MICROCODE piece
constexpr uint32_t kIspVersionOffset = 0x418;    // 8 bytes of ISP version text in the image

// The status of a port whose worker stopped because the page closed.
constexpr const char* kClearSmartStopped = "Stopped !!";

// Colour states of a port's status text.
enum ClearSmartColorState : int { kClearSmartRed = 0, kClearSmartDone = 4, kClearSmartReady = 5 };
extern std::atomic<int> g_ClearSmartPortState[kClearSmartPorts + 1];

// A step result of the log: not run ("----"), started and passed ("Pass"), failed ("Fail").
enum ClearSmartStepResult : int { kStepNotRun = 0, kStepPass = 1, kStepFail = 2 };
const char* ClearSmartStepText(int result);

struct ClearSmartLogRecord {
    int sequence = 0;
    uint8_t port = 0;
    char model[41] = {};
    char serial[21] = {};
    int ClearSmart = 0;
    int ResetCPU = 0;
    int SetMID = 0;
    int SecurityLock = 0;
    int CheckSecurityLock = 0;
    int DownloadMicrocode = 0;
    int Result = 0;
};

class CClearSmartToolPage;

struct ClearSmartPortWork {
    int port = 0;
    int state = 0;               // 0 idle, 1 worker running, 2 done
    std::vector<uint8_t> image;  // kMicrocodeCopySize bytes
    CClearSmartToolPage* owner = nullptr;
    ClearSmartLogRecord result;
};

// What the page's option controls say, as a worker reads them.
struct ClearSmartOptions {
    int clearSmartAndQuickErase = 1;  // else "Only Quick Erase"
    int doNotReset = 1;
    int securityLock = 0;
    int downloadMicroCode = 0;
    int onlyDownloadMicroCode = 0;
    int setMid = 0;
    std::string mid;
};

// The options as the page keeps them current; read by workers on any thread.
class ClearSmartOptionBox {
public:
    ClearSmartOptions Get() const {
        std::lock_guard<std::mutex> g(lock_);
        return options_;
    }
    void Set(const ClearSmartOptions& options) {
        std::lock_guard<std::mutex> g(lock_);
        options_ = options;
    }
    template <typename Fn>
    void Update(Fn fn) {
        std::lock_guard<std::mutex> g(lock_);
        fn(options_);
    }

private:
    mutable std::mutex lock_;
    ClearSmartOptions options_;
};

// The page's buttons as scans and runs change them.
struct ClearSmartControls {
    std::function<void(const std::string&)> setScanText;
    std::function<void(bool)> enableRun;
    std::function<void(bool)> enableScan;
};

// The firmware gate on bytes 8..13 of page 0 of the drive's first system block.
int ClearSmartFirmwareSupported(const uint8_t* page);

// Downloads the kMicrocodeSize image in pieces with DOWNLOAD MICROCODE sub-command 3; 1 when
// every piece was accepted.
int ClearSmartDownloadMicroCode(DriveHandle handle, uint8_t transportType, const uint8_t* image);

// One port's worker; returns 1.
int ClearSmartPortThread(ClearSmartPortWork* work);

class CClearSmartToolPage {
public:
    static constexpr int kStatusColumn = 0;
    static constexpr int kIdentityColumn = 1;

    CClearSmartToolPage(mp::PortListSink* list, ClearSmartControls controls);
    // Stops the workers at their next step and waits for them, serving the UI thread's queue
    // meanwhile when it runs there.
    ~CClearSmartToolPage();
    CClearSmartToolPage(const CClearSmartToolPage&) = delete;
    CClearSmartToolPage& operator=(const CClearSmartToolPage&) = delete;

    // Port states, the log folder and file; the bin path emptied.
    void Initialize();

    // "Scan Drive". Returns 0 when nothing was scanned (a scan or the workers of a Run still
    // running).
    int OnButtonScanDrive(const SideScanOps& ops);
    static void ScanDrive(const ScanDeviceOps& ops);

    // "Run": 1 when the Run started (workers for the ports with a drive), 0 when it was
    // refused (its message shown, nothing sent).
    int OnButtonRun();
    // Workers of the last Run still running.
    int LiveWorkers() const { return liveWorkers_.load(); }
    // Waits (through waitFor) until the last Run's workers have ended and joins them.
    void JoinWorkers();

    // Load Bin after the chooser: cancelled leaves the folder in the bin path. 1 when the
    // file was checked and read.
    int LoadBin(bool chosen, const std::string& path);
    // Opens for update and checks the size; shows its message and returns 0 when refused.
    int CheckBinFile(const std::string& path);
    const std::string& BinPath() const { return binPath_; }
    // " ISP Ver: %s" of the loaded image.
    std::string IspVersionLabel() const;
    const std::vector<uint8_t>& MicrocodeImage() const { return image_; }

    // The daily log.
    static int CreateLogFolder();
    void OpenLogFile();
    // Appends the header when the file cannot be read; 1 when the file is new.
    static int WriteLogHeader(const std::string& path);
    void RecoverLogSequence();
    // Appends one line; 0 when it cannot be appended.
    static int AppendLogLine(const std::string& path, const ClearSmartLogRecord& record);
    static std::string FormatLogLine(const ClearSmartLogRecord& record);
    static const char* LogHeader();
    // Takes the next sequence number into the record and appends its line, as one step;
    // a line that cannot be appended is reported once per Run.
    int LogPortResult(ClearSmartLogRecord* record);
    const std::string& LogPath() const { return logPath_; }
    int LogSequence() const;

    ClearSmartOptionBox& Options() { return options_; }
    ClearSmartPortWork& Work(int port) { return work_[port]; }

    // Set once the page is being destroyed: workers stop and messages go to the log.
    bool Closing() const { return closing_.load(); }

    // Worker side: the port's texts and colour.
    void ShowStatus(int port, int colorState, const std::string& text);
    void ShowIdentity(int port, const std::string& text);

private:
    friend int ClearSmartPortThread(ClearSmartPortWork* work);
    void WorkerEnded();

    mp::PortListSink* list_;
    ClearSmartControls controls_;
    ClearSmartOptionBox options_;
    ClearSmartPortWork work_[kClearSmartPorts + 1];
    std::thread threads_[kClearSmartPorts + 1];
    std::atomic<int> liveWorkers_{0};
    std::string binPath_;
    std::vector<uint8_t> image_;
    std::string logPath_;
    mutable std::mutex logLock_;
    int logSequence_ = 0;
    std::atomic<bool> appendErrorShown_{false};
    std::atomic<bool> closing_{false};
    DriveRunHold runHold_;
};
