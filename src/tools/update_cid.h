// The "Only Update CID/Identify" station: rewrites the model name, vendor-specific text,
// firmware version, serial number and CID block of drives that run their ISP, through the older
// engine's ISP-update job, one port job per drive.
//
// COnlyUpdateCIDIdentifyPage holds the page's data and does its scans and runs; the Qt page is
// a view over it (UpdateCidView). The port list is reached through a port-list sink and the
// page's timers through a timer service, so the scans and jobs may run on threads of their own:
// the manual scan runs on the UI thread (or its own thread at page start), the auto scan on
// AUTO_DETECT_THREAD_UPT_CIDID, a manual run on ManualUpdateCIDThread and every auto-test job on
// its own AUTO_BUILD_THREAD_UPT_CIDID.
#pragma once

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "device/drive_use.h"
#include "device/transport.h"
#include "platform/ui_bridge.h"
#include "tools/side_scan.h"

// The serial rule and identity texts of the page, read by its port jobs.
extern int g_AUTOSCANDEVICE;
extern int g_SERIALMETHOD;  // 0 count up, 1 keep, 2 no increase, 3 no serial, 4 random
extern int g_SNLEN;         // 10..20
extern int g_AUTODATE;
extern int g_AUTODATEADJUST;
extern int g_AUTODATESTART;
extern int g_AUTODATEEND;
extern char g_HEXCHARS[16];
extern char g_SERIALBEGIN[255];
extern char g_SERIALEND[255];
extern char g_SERIALMASK[256];
extern char g_CurrentSerial[64];
extern char g_FixedSerial[64];
extern char g_SerialDigitLimit[256];
extern char g_RandomSerial[64];
extern char g_UptModelName[255];
extern char g_UptVendorSpecific[255];
extern char g_UptFirmwareVersion[255];
// Guards the serial globals above while jobs run: one job's choice and advance of its serial
// never interleaves with another's, and the page reads the counter under it.
extern std::mutex g_UpdateCidSerialLock;

// Page timers.
constexpr int kUpdateCidManualTimer = 2304;  // 2000 ms: ends a manual run
constexpr int kUpdateCidAutoTimer = 2454;    // 1000 ms: animation, job starts, next pass
// A port's progress timer is port + 2 (3..18); the engine's end block kills it.
constexpr int kUpdateCidJobStartSpacingMs = 1000;

// Status texts of the scans and jobs.
constexpr const char* kUpdateCidOpenFail = "Open handle fail !!";
constexpr const char* kUpdateCidStopAction = "Stop action ....";
// A port whose engine did not end within its bound, and a port whose earlier engine still
// runs.
constexpr const char* kUpdateCidOverdue = "Update time out !";
constexpr const char* kUpdateCidEngineBusy = "Thread is running";
// A drive another user held when the scan came to probe it.
constexpr const char* kUpdateCidDeviceBusy = "Device is busy";

class COnlyUpdateCIDIdentifyPage;
struct LegacySteps;

struct UpdateCIDPortSlot {
    std::atomic<int> port{0};
    std::atomic<int> state{0};  // 0 idle, 1 job running, 2 job done
    COnlyUpdateCIDIdentifyPage* owner = nullptr;
};

// What the page's field controls hold, as START reads them (UI thread).
struct UpdateCidFields {
    std::string model, vendorSpecific, firmware;
    std::string beginSerial, endSerial, serialMask;
    int methodSelection = 0;
    int lengthSelection = 10;  // serial length - 10
    std::string cidBytes[128];
};

// The identity fields a manual scan fills from its first drive.
struct UpdateCidDriveIdentity {
    std::string model, vendorSpecific, firmware, beginSerial;
};

// The Qt page as the holder sees it. Every method except ReadFields, EndSerialText and
// SetEndSerialText may be called from any thread (the page queues them to the UI thread).
class UpdateCidView {
public:
    virtual ~UpdateCidView() = default;
    virtual void SetBusyUI() = 0;
    virtual void SetIdleUI() = 0;
    // After STOP while port jobs still run: Scan Drive and START read as when idle but stay
    // disabled until SetIdleUI.
    virtual void SetStoppingUI() = 0;
    virtual void SetScanButtonText(const std::string& text) = 0;
    virtual void SetStartButtonText(const std::string& text) = 0;
    virtual void ShowBeginSerial(const std::string& text) = 0;
    // The identity edits, then the serial controls from the globals (the length handler runs).
    virtual void ShowDriveIdentity(const UpdateCidDriveIdentity& identity) = 0;
    virtual void ShowCIDBytes(const uint8_t* bytes128) = 0;
    // UI thread only.
    virtual UpdateCidFields ReadFields() = 0;
    virtual std::string EndSerialText() = 0;
    virtual void SetEndSerialText(const std::string& text) = 0;
};

// The device layer beneath the page: the side scan's operations (with the newer transport's
// test-board recovery) and the older transport's vendor reads on a bare handle.
struct UpdateCidOps {
    SideScanOps scan;
    std::function<int(DriveHandle handle, const uint8_t* block16, void* buffer, uint32_t length)>
        vendorRead;
    std::function<int(DriveHandle handle, uint8_t transportType)> recoverTestBoard;
};
UpdateCidOps DefaultUpdateCidOps();

// The serial rule's text helpers.
// The end serial as FixEndSerial leaves it: when its first g_SNLEN characters equal begin,
// the last three counted positions become '9' ('F' with SN16).
std::string FixEndSerialText(const std::string& end, const std::string& begin, int length, int hex);
// The mask cut to length characters and padded with '#' to length + 1.
std::string PadSerialMask(const std::string& mask, int length);
// The flash maker of a flash ID's first byte ("" for none), and the cell type of reply byte 42.
std::string UpdateCidMakerName(uint8_t firstByte);
const char* UpdateCidCellType(uint8_t byte42);

class COnlyUpdateCIDIdentifyPage {
public:
    COnlyUpdateCIDIdentifyPage(mp::PortListSink* list, mp::TimerService* timers,
                               UpdateCidView* view, UpdateCidOps ops = DefaultUpdateCidOps());
    ~COnlyUpdateCIDIdentifyPage();
    COnlyUpdateCIDIdentifyPage(const COnlyUpdateCIDIdentifyPage&) = delete;
    COnlyUpdateCIDIdentifyPage& operator=(const COnlyUpdateCIDIdentifyPage&) = delete;

    // Initialisation up to the settings; 0 when the controller package is not a 6395 one (its
    // message shown). The view sets up its controls and list afterwards, then calls
    // StartInitialScan.
    int OnInitDialog();
    void StartInitialScan();
    void ReadSettings();
    void ReadSerialSettings();
    void WriteSerialSettings();

    // Scans.
    void Scanusb();
    void ScanDrive();
    void AutoScanDeviceLoop();
    int ChoosePortForDrive(int driveIndex) const;
    void FillFromDriveIdentity(const uint8_t* idTable);
    void ShowCIDBytes(const uint8_t* bytes128);

    // Runs.
    void OnButtonStart();
    void OnTimer(int timerId);
    void ClearAllRows();
    void ClearRowCells(int port);
    int RunUpdateCIDPortJob(UpdateCIDPortSlot* slot);
    void CollectFields(const UpdateCidFields& fields);
    int LoadVendorSpecificFile();
    int CheckRequiredStrings() const;
    void FixEndSerial();
    // Window destruction: stops the auto test, waits (serving queued calls) while a manual run
    // is active and for every job and pass of this page, frees the replies.
    void OnDestroy();

    // Threads still running (scans, jobs, the starter) of this page.
    int LiveThreads() const { return liveThreads_.load(); }
    // STOP was pressed and the auto test's port jobs have not all ended yet.
    bool Stopping() const { return stopping_.load(); }
    std::string CurrentSerialText() const;
    const std::string& SettingsPath() const { return settingsPath_; }
    const std::string& LayoutPath() const { return layoutPath_; }

    mp::PortListSink* PortListPtr;
    std::atomic<int> SerialPastEnd{0};
    std::atomic<int> UpdateModelName{0};
    std::atomic<int> UpdateVendorSpecific{0};
    std::atomic<int> UpdateFirmwareVersion{0};
    std::atomic<int> UpdateSerialNumber{0};
    std::atomic<int> UpdateCID{0};
    int ShowCID = 0;
    int KeepLastSN = 0;
    int UseVendorSpecificFile = 0;
    std::atomic<int> SerialEndReached{0};
    uint8_t VendorSpecificBytes[63] = {};  // under g_UpdateCidSerialLock while jobs run
    uint8_t CIDBytes[128] = {};            // under g_UpdateCidSerialLock while jobs run
    UpdateCIDPortSlot PortSlot[17];
    std::atomic<int> AutoTestRunning{0};
    std::atomic<int> DetectBusy{0};
    int ScanAnimStep = 0;
    std::atomic<int> SnapHubConnect[17] = {};
    std::atomic<int> SnapDeviceFound[17] = {};
    std::atomic<uint8_t> SnapDriveIndex[17] = {};
    // The steps the port jobs' engines run (null: the engine's own).
    const LegacySteps* EngineSteps = nullptr;
    // The last auto-scan reply of each port (the scanning thread's own).
    std::unique_ptr<std::array<uint8_t, 1024>> PortReply[17];

    static int ManualUpdateCIDThread(COnlyUpdateCIDIdentifyPage* page);
    static int AUTO_BUILD_THREAD_UPT_CIDID(UpdateCIDPortSlot* slot);
    static int AUTO_DETECT_THREAD_UPT_CIDID(COnlyUpdateCIDIdentifyPage* page);
    static int AutoScanDeviceThread(COnlyUpdateCIDIdentifyPage* page);

private:
    void ShowStatus(int port, const std::string& text, int colour);
    void SetCell(int port, int logicalColumn, const std::string& text);
    void ShowIdColumns(int port, const uint8_t* idTable);
    int ReadBadBlockCount(DriveHandle handle);
    int VendorRead(DriveHandle handle, const uint8_t* block16, void* buffer, uint32_t length);
    void LaunchThread(std::function<void()> body);
    void StartDetection();
    // Starts the jobs of the listed ports 1000 ms apart, then the next auto-scan pass.
    void StartJobsThenScan(std::vector<int> ports, int generation);
    void ScanPortManual(int port, bool* firstDrive);
    void ScanPortAuto(int port);

    mp::TimerService* timers_;
    UpdateCidView* view_;
    UpdateCidOps ops_;
    std::string settingsPath_;
    std::string layoutPath_;

    struct PageThread {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> ended;
    };
    std::mutex threadLock_;
    std::vector<PageThread> threads_;
    std::atomic<int> liveThreads_{0};
    std::atomic<int> autoGeneration_{0};  // moves on with every START and STOP of the auto test
    std::atomic<bool> stopping_{false};
    // Per port: seconds (progress-timer ticks) the current job's engine has run, whether it is
    // past its bound, and whether an engine left behind at the bound still runs on the drive.
    std::atomic<int> jobTicks_[17] = {};
    std::atomic<int> overdue_[17] = {};
    std::atomic<int> engineLeft_[17] = {};
    std::atomic<int> enginesLeft_{0};  // threads waiting for such engines
    // The ports of the run, from START until its last job and engine have ended.
    void ReleaseRunWhenDone();
    std::mutex runLock_;
    DriveRunHold runHold_;
    std::atomic<bool> manualRunning_{false};
};

// The longest an ISP update job's engine may run by its own time-outs, in seconds, plus a
// margin: the update-CID page fails a port whose engine has not ended by then.
int UpdateCidJobBoundSeconds();
