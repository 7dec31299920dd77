/*
 * Lists the ports a result page can offer, turns a selector's state back into a port number, and
 * runs a page's reads on an opened drive. Both access functions feed RunOnDrive their own open and
 * close calls, so they share one order: checks, port hold, open, disk hold, transport query,
 * reads, close. Drive calls go through ResultDriveAccess, which lets another implementation
 * replace the station's.
 */
#include "results/result_access.h"

#include <cstdio>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_use.h"
#include "device/run_globals.h"
#include "platform/message_sink.h"

std::vector<PortItem> ListPortItems(bool withDriveLetter) {
    std::vector<PortItem> items;
    for (int port = 1; port <= kMaxPorts; ++port) {
        if (HubConnect[port].load() != 1) continue;
        char text[32];
        // As a signed character an id of 0x80 or more is negative, so it fails the letter test and
        // the item stays plain "Port %d". Id 0x45 on port 3 gives "Port 3 ( E: )".
        const auto id = static_cast<signed char>(g_PortDriveId[port]);
        if (withDriveLetter && id >= static_cast<signed char>(kFirstDriveLetter))
            std::snprintf(text, sizeof text, "Port %d ( %c: )", port, static_cast<char>(id));
        else
            std::snprintf(text, sizeof text, "Port %d", port);
        items.push_back({text, port});
    }
    return items;
}

int PortFromSelection(PortReadBack form, const PortSelection& selection) {
    if (!selection.selected) return 0;
    // Only the selected-text form looks at the text; the other two forms take the same path. Item
    // data 17 still ends as 0 below.
    if (form == PortReadBack::kSelectedText && selection.text.empty()) return 0;
    return selection.data >= 1 && selection.data <= kMaxPorts ? selection.data : 0;
}

namespace {

class StationAccess : public ResultDriveAccess {
public:
    int OpenPortDrive(int port, DriveHandle* handle) override {
        return ::OpenPortDrive(port, handle, 1);
    }
    int ClosePortDrive(int port, DriveHandle handle) override {
        return ::ClosePortDrive(port, handle, 1);
    }
    int OpenDriveWithRetry(int driveId, DriveHandle* handle) override {
        // The leading :: reaches the global function; without it the name would find this member
        // and call itself endlessly.
        return ::OpenDriveWithRetry(driveId, handle);
    }
    int UnlockAndCloseDrive(DriveHandle handle) override { return ::UnlockAndCloseDrive(handle); }
    uint8_t QueryTransportType(DriveHandle handle) override { return ::QueryTransportType(handle); }
    std::string DiskOf(DriveHandle handle) override { return DiskIdentityOf(handle); }
};

// The checks every action makes before it may open anything.
bool MayOpen(int port, AccessTrigger trigger, AccessResult* refused) {
    // Tested before the port range, so a bad port during a run yields kRunActive, not kNoDrive.
    if (g_MpRunActive.load() != 0) {
        if (trigger == AccessTrigger::kButton) mp::ShowMessage(kThreadRunningText, "");
        *refused = AccessResult::kRunActive;
        return false;
    }
    // Callers rely on this test before g_PortDriveId is indexed with the port.
    if (port < 1 || port > kMaxPorts) {
        *refused = AccessResult::kNoDrive;
        return false;
    }
    return true;
}

}  // namespace

ResultDriveAccess& StationDriveAccess() {
    static StationAccess access;
    return access;
}

namespace {

// One action: the checks, one open, the transport type, the reads, one close.
AccessResult RunOnDrive(int port, AccessTrigger trigger,
                        const std::function<void(const ResultDrive&)>& reads,
                        ResultDriveAccess& access, const std::function<int(DriveHandle*)>& open,
                        const std::function<void(DriveHandle)>& close) {
    // Left unset here because MayOpen fills it on each path that returns false.
    AccessResult refused;
    if (!MayOpen(port, trigger, &refused)) return refused;
    // The action holds its port from the open to the close: a run started meanwhile, another
    // page, a Device Detail window or the engineering window cannot slip in between.
    // A refusal says who stands in the way: a run holding the port, or another user.
    const auto busy = [trigger, port] {
        if (trigger == AccessTrigger::kButton) mp::ShowMessage(kThreadRunningText, "");
        return PortHeldByRun(port) ? AccessResult::kRunActive : AccessResult::kBusy;
    };
    DriveActionHold hold;
    if (!hold.TryHoldPort(port, kResultPageHolder)) return busy();
    ResultDrive drive;
    drive.port = port;
    if (!open(&drive.handle)) return AccessResult::kOpenFailed;
    // The disk can be asked only of an open handle, so this second hold has to follow the open,
    // and its refusal must close the handle itself.
    const std::string disk = access.DiskOf(drive.handle);
    if (!disk.empty() && !hold.AddDisk(disk)) {
        // The port's disk is in another user's hands under another name (a scan's probe).
        close(drive.handle);
        return busy();
    }
    drive.transport = access.QueryTransportType(drive.handle);
    // The reads return nothing, so kDone does not mean they succeeded; callers carry failures out
    // through captured variables.
    reads(drive);
    close(drive.handle);
    return AccessResult::kDone;
}

}  // namespace

AccessResult WithPortDrive(int port, AccessTrigger trigger,
                           const std::function<void(const ResultDrive&)>& reads,
                           ResultDriveAccess& access) {
    return RunOnDrive(
        port, trigger, reads, access, [&](DriveHandle* h) { return access.OpenPortDrive(port, h); },
        [&](DriveHandle h) { access.ClosePortDrive(port, h); });
}

AccessResult WithDriveIdDrive(int port, AccessTrigger trigger,
                              const std::function<void(const ResultDrive&)>& reads,
                              ResultDriveAccess& access) {
    // The drive id is looked up inside the open callback, which runs only after the port has
    // passed its range check.
    return RunOnDrive(
        port, trigger, reads, access,
        [&](DriveHandle* h) { return access.OpenDriveWithRetry(g_PortDriveId[port], h); },
        [&](DriveHandle h) { access.UnlockAndCloseDrive(h); });
}
