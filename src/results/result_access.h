// How the result pages reach a drive: the port selector's items, the three ways a page reads
// the chosen port back, and the two access sequences (the port open and the drive-id open)
// that wrap every page action. One action is one open, its reads, and exactly one close after
// a successful open; a page keeps no handle between actions.
//
// While a production run is active no result page opens a drive: the run's workers talk to
// the same drives, and a page's commands would interleave with theirs. Each action also holds
// its port (device/drive_use.h) from the open to the close, so a second action on the port,
// from another page, a Device Detail window or the engineering window, is refused, and Start
// waits for it. A refused button press shows "Thread is running"; an automatic read (a tab
// switch) is skipped without a word.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "device/transport.h"

// One item of a port selector: its text and its item data (the port).
struct PortItem {
    std::string text;
    int port = 0;
};

// The items of a port selector: every port 1 to 16 whose HubConnect entry is 1, in port
// order, "Port %d", followed by " ( %C: )" in the letter variant when the port's drive id is
// a letter (C or above, taken as a signed character).
std::vector<PortItem> ListPortItems(bool withDriveLetter);

// What a page's selector holds, as the page reads it back.
struct PortSelection {
    bool selected = false;  // an item is the current selection
    std::string text;       // the selected item's text (empty without a selection)
    int data = 0;           // the selected item's data
};

// The three read-back forms. Each gives the port (1 to 16), or 0: no drive to open.
//   1 current selection (ID Table page, training window): the item data of a selected item;
//   2 selected text (Phy Modify, LTS Info): a selected item with a non-empty text;
//   3 port in range (Self Test Result, Mark BAD Info, Flash Diagnosis): the item data.
// Item data outside 1 to 16 is never a port in any form.
enum class PortReadBack { kCurrentSelection = 1, kSelectedText = 2, kPortInRange = 3 };
int PortFromSelection(PortReadBack form, const PortSelection& selection);

// The drive calls of the two sequences; the station's own goes to src/device, tests record.
class ResultDriveAccess {
public:
    virtual ~ResultDriveAccess() = default;
    virtual int OpenPortDrive(int port, DriveHandle* handle) = 0;  // lock 1
    virtual int ClosePortDrive(int port, DriveHandle handle) = 0;  // unlock 1
    virtual int OpenDriveWithRetry(int driveId, DriveHandle* handle) = 0;
    virtual int UnlockAndCloseDrive(DriveHandle handle) = 0;
    virtual uint8_t QueryTransportType(DriveHandle handle) = 0;
    // The disk an open handle names, so the action holds it as well as its port; empty holds
    // the port alone.
    virtual std::string DiskOf(DriveHandle handle) {
        (void)handle;
        return {};
    }
};
ResultDriveAccess& StationDriveAccess();

// The open drive an action's reads work on.
struct ResultDrive {
    int port = 0;
    DriveHandle handle = kInvalidDriveHandle;
    uint8_t transport = 0;  // TRANSPORT_TYPE, for the reads of the newer generation
};

enum class AccessResult {
    kDone,        // opened, the reads ran, closed
    kRunActive,   // a run is active or holds the port: nothing sent
    kBusy,        // another user (a page action, a window, a scan) holds the drive: nothing sent
    kNoDrive,     // no port (0, or outside 1 to 16): nothing opened
    kOpenFailed,  // the open failed: nothing to close
};

// Whether a press or an automatic refresh started the action.
enum class AccessTrigger { kButton, kAutomatic };

// The text shown for a button press during a run (caption empty).
inline constexpr const char* kThreadRunningText = "Thread is running";
// How a result page action names itself to the other users of its drive.
inline constexpr const char* kResultPageHolder = "a result page";

// Port open: OpenPortDrive(port, lock 1), QueryTransportType, reads, ClosePortDrive(unlock 1).
// The reads get the drive and show their own messages through the message sink before they
// return, so a failure message is acknowledged while the drive is still open, as the pages
// want it. The close follows every successful open, whatever the reads did.
AccessResult WithPortDrive(int port, AccessTrigger trigger,
                           const std::function<void(const ResultDrive&)>& reads,
                           ResultDriveAccess& access = StationDriveAccess());

// Drive-id open: OpenDriveWithRetry(g_PortDriveId[port]) (22 tries 1500 ms apart, then locked
// and dismounted), QueryTransportType, the reads (newer generation, or older-generation command
// sectors on the bare handle), UnlockAndCloseDrive.
AccessResult WithDriveIdDrive(int port, AccessTrigger trigger,
                              const std::function<void(const ResultDrive&)>& reads,
                              ResultDriveAccess& access = StationDriveAccess());
