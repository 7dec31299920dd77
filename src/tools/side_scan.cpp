#include "tools/side_scan.h"

#include <cstring>

#include "app/page_globals.h"
#include "device/board_recovery.h"
#include "device/device_tables.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/drive_use.h"
#include "device/port_map.h"
#include "platform/message_sink.h"

namespace {

constexpr int kStatusPorts = 8;

// Every port may get another drive (or another port number) here, so what the production
// scan learnt per port is void: its serials are forgotten, so that no file is named after a
// drive that has left its port, and its Start waits for its own scan again (which also
// brings back the operator's port choice).
void ResetPortTables() {
    for (int p = 1; p <= kMaxPorts; ++p) {
        HubConnect[p] = 0;
        g_PortDriveId[p] = 0xFF;
        g_PortDeviceFound[p] = 0;
        std::memset(g_PortSerial[p], 0, sizeof g_PortSerial[p]);
    }
    ForgetPortDiskIdentities();
    g_PortTablesFromSideScan = 1;
    if (g_MainDlg) g_MainDlg->PortTablesChangedElsewhere();
}

void PrepareRebuild(const ScanDeviceOps& ops) {
    for (int& present : g_FixedSlotPresent) present = 1;
    for (auto& busy : g_DriveBusy) busy = 0;
    if (ops.rebuildDriveLetterTables) ops.rebuildDriveLetterTables();
}

void ClearAttachState(bool testerFlags) {
    g_AttachKind = 0;
    g_BridgeIoMode = 0;
    if (testerFlags) {
        g_TesterFeatureFlag = 0;
        g_LongVendorWrite = 0;
    }
    g_FoundDeviceCount = 0;
    ResetPortTables();
}

// The probe loop: each accepted device moves the proposed port on. With fixedPortCheck a
// device that is not directly attached (test board, bridge) ends the scan in fixed-port mode.
void ProbeDrives(const ScanDeviceOps& ops, bool fixedPortCheck) {
    const bool fixed = g_ENABLESORTUSB != 0;
    int proposed = 1;
    for (int d = 0; d < kMaxDisks; ++d) {
        if (!fixed && (d == g_SystemDiskNumber || d == g_ProgramDiskNumber)) continue;
        const uint8_t letter =
            g_DiskLetter[d] >= 'C' ? g_DiskLetter[d] : static_cast<uint8_t>('C' + d);
        if (ops.scanSingleUsbDevice && ops.scanSingleUsbDevice(d, letter, proposed, nullptr))
            ++proposed;
        if (fixedPortCheck && fixed && g_AttachKind != ATTACH_DIRECT) {
            g_FoundDeviceCount = 0;
            ResetPortTables();
            mp::ShowMessage("[Fix Usb Port] function only support 'Not TYX Tester' device.",
                            "WARNNING", mp::MB_OK);
            return;
        }
    }
}

void ShowPort(SideScanSink* sink, int port, const SideScanOps& ops) {
    if (!g_PortDeviceFound[port]) return sink->ShowPortStatus(port, SideScanStatus::kNoDevice);
    // Only a usable drive (1) is opened; any other entry counts as no drive.
    if (HubConnect[port] != 1) return sink->ShowPortStatus(port, SideScanStatus::kNoDrive);
    // The probe holds the drive; a drive another user holds is left out of this scan.
    DriveActionHold probe;
    if (!probe.TryHoldPort(port, "Scan Drive")) {
        HubConnect[port] = 0;
        return sink->ShowPortStatus(port, SideScanStatus::kBusy);
    }
    DriveHandle handle = kInvalidDriveHandle;
    const bool opened = g_PortDriveId[port] != 0xFF && ops.device.openPortDrive &&
                        ops.device.openPortDrive(port, &handle, 1) && handle != kInvalidDriveHandle;
    if (!opened) {
        HubConnect[port] = 0;
        return sink->ShowPortStatus(port, SideScanStatus::kOpenFailed);
    }
    // The recovery's outcome leaves the status alone: a drive that stays stuck fails its
    // first command on the page instead.
    if (g_AttachKind == ATTACH_TESTER_BOARD && g_BridgeIoMode && ops.recoverTestBoard)
        ops.recoverTestBoard(handle);
    if (!sink->ExaminePort(port, handle)) {
        HubConnect[port] = 0;
        if (ops.device.closePortDrive) ops.device.closePortDrive(port, handle, 1);
        return;
    }
    // While a production run is active the ready cell stays as the run left it.
    if (!g_MpRunActive)
        sink->ShowPortStatus(port,
                             HubConnect[port] ? SideScanStatus::kReady : SideScanStatus::kEmpty);
    if (ops.device.closePortDrive) ops.device.closePortDrive(port, handle, 1);
}

}  // namespace

const char* SideScanStatusText(SideScanStatus status) {
    switch (status) {
        case SideScanStatus::kNoDevice:
            return "Tester not connected!";
        case SideScanStatus::kNoDrive:
            return "No Card!";
        case SideScanStatus::kOpenFailed:
            return "Card Fail!";
        case SideScanStatus::kReady:
            return "Ready!";
        case SideScanStatus::kBusy:
            return "Device is busy";
        case SideScanStatus::kEmpty:
        default:
            return "";
    }
}

SideScanOps DefaultSideScanOps() {
    SideScanOps ops;
    ops.device = DefaultScanDeviceOps();
    ops.recoverTestBoard = [](DriveHandle handle) { return RecoverTestBoardDrive(handle); };
    return ops;
}

void SideRebuildPlain(const ScanDeviceOps& ops) {
    PrepareRebuild(ops);
    ClearAttachState(true);
    ProbeDrives(ops, false);
}

void SideRebuildFixedAware(const ScanDeviceOps& ops) {
    PrepareRebuild(ops);
    if (g_ENABLESORTUSB && ops.searchUsbPort) ops.searchUsbPort(0);
    ClearAttachState(false);
    ProbeDrives(ops, true);
}

void SideRebuildLearning(const ScanDeviceOps& ops, FixedPortLearning* learning) {
    PrepareRebuild(ops);
    if (g_ENABLESORTUSB) {
        if (ops.searchUsbPort) ops.searchUsbPort(learning->learn);
        if (learning->learn) {
            learning->learn = 0;
            // Slots whose key is 0 are not written: an older entry for them stays in the file.
            SaveLearnedPortMap(learning->portInfoRootPath);
        }
    }
    ClearAttachState(true);
    ProbeDrives(ops, true);
}

int SideScanRefusedByRun() {
    // Any run counts, however it was started, even one that holds no port.
    if (!AnyDriveRunHeld()) return 0;
    mp::ShowMessage("Thread is running", "");
    return 1;
}

int RunSidePortStatusPass(SideScanSink* sink, const std::function<void()>& scanDrive,
                          const SideScanOps& ops) {
    mp::DebugOutput("Hello Rivten");
    if (SideScanRefusedByRun()) return 0;
    int idle = 0;
    if (!g_Scanning.compare_exchange_strong(idle, 1)) return 0;
    sink->SetScanButtonText("Scanning..");
    sink->DisableScanControls();
    g_ScanDone = 0;
    g_ControllerGeneration = -1;
    g_AcceptedDriveCount = 0;
    g_FoundDeviceCount = 0;

    if (scanDrive) scanDrive();

    for (int port = 1; port <= kStatusPorts; ++port) {
        sink->BeginPort(port);
        ShowPort(sink, port, ops);
    }

    g_Scanning = 0;
    g_ScanDone = 1;
    sink->SetScanButtonText("Scan Drive");
    // A drive accepted in the pass recognised our controller, whatever the drives probed after
    // it left in g_ControllerGeneration.
    sink->ScanFinished(g_AcceptedDriveCount > 0 || g_ControllerGeneration != -1 ? 1 : 0);
    return 1;
}
