// The drive scan of the side pages (assembly verification, QC Test, QC Tool): three rebuilds
// of the shared per-port tables and the port status pass that turns them into one status per
// port. Everything runs on the UI thread, inside the page's scan handler, and reaches the
// drives only through ScanDeviceOps, so tests can put a bench or a scripted layer beneath it.
#pragma once

#include <functional>
#include <string>

#include "app/drive_scan.h"
#include "device/transport.h"

enum class SideScanStatus { kNoDevice, kNoDrive, kOpenFailed, kReady, kEmpty, kBusy };

// "Tester not connected!", "No Card!", "Card Fail!", "Ready!", "" or "Device is busy" (another
// user held the drive when the scan came to probe it).
const char* SideScanStatusText(SideScanStatus status);

// How a page shows the pass. Each page shows a status its own way.
class SideScanSink {
public:
    virtual ~SideScanSink() = default;
    virtual void SetScanButtonText(const std::string& text) = 0;
    // Disables the buttons a scan must not leave usable (and the start button).
    virtual void DisableScanControls() = 0;
    // The pass ended; the start button is enabled only when some probe recognised a
    // controller.
    virtual void ScanFinished(int controllerFound) = 0;
    // Called before each port's status is decided (the QC Tool page whitens the row).
    virtual void BeginPort(int /*port*/) {}
    virtual void ShowPortStatus(int port, SideScanStatus status) = 0;
    // Called with the port's open drive after the recovery. A page that reads more of the
    // drive answers 0 when the port fails (it has shown its own status); the port then
    // counts as without a drive.
    virtual int ExaminePort(int /*port*/, DriveHandle /*handle*/) { return 1; }
};

struct SideScanOps {
    ScanDeviceOps device;
    // The recovery of a drive behind the maker's test board; an empty entry skips it.
    std::function<int(DriveHandle handle)> recoverTestBoard;
};

// The device layer of this build.
SideScanOps DefaultSideScanOps();

// Rebuilds of the port tables (the pages' ScanDrive).
// Plain: every drive index is probed, the system and program disks only in fixed-port mode.
void SideRebuildPlain(const ScanDeviceOps& ops);
// Fixed-port aware: in fixed-port mode the slots are refreshed without learning, and a drive
// that is not directly attached ends the scan with the warning and empty tables.
void SideRebuildFixedAware(const ScanDeviceOps& ops);
// The QC Tool page's learning state: its "Fix Usb Port" button sets learn.
struct FixedPortLearning {
    int learn = 0;
    std::string portInfoRootPath = "C";
};
// As the fixed-port aware rebuild, learning new slots when asked and writing every non-zero
// slot key to FixUsbPort.set.
void SideRebuildLearning(const ScanDeviceOps& ops, FixedPortLearning* learning);

// A side scan rebuilds every port's tables: it is refused while any run is active (the
// production run however it was started, the auto test, the update-CID or Clear SMART run).
// 1 with "Thread is running" shown then.
int SideScanRefusedByRun();

// The port status pass over ports 1..8 after scanDrive rebuilt the tables. Each port's probe
// holds its drive. Returns 0 when another scan was running or a run holds a port (nothing is
// done), else 1.
int RunSidePortStatusPass(SideScanSink* sink, const std::function<void()>& scanDrive,
                          const SideScanOps& ops);
