// A side page's loop over the ports on the UI thread ("QC Start" of the QC Test and QC Tool
// pages, "Compare All" of the assembly page) under the drive-use rule. For its whole length the
// loop holds an action with no port and no disk: it keeps no drive from anyone, but it is an
// action that is held, so a production Start pumped between two reads is refused like one
// clicked during any page action (AnyDriveActionHeld). Each read holds its port for its
// length; a port a run holds is refused, and the loop shows "Thread is running" for it.
// Where the loop's page already refuses to start beside a production run, this adds the runs
// that start or go on without the page knowing (TCP, PLC, the auto-test loop, a QC run).
#pragma once

#include <string>

#include "device/drive_use.h"
#include "device/side_loops.h"

inline constexpr const char* kSideLoopRunBusyText = "Thread is running";
inline constexpr const char* kDriveListChangedText = "Drive list changed, Rescan!";

class SideLoopHold {
public:
    explicit SideLoopHold(const char* holder);
    SideLoopHold(const SideLoopHold&) = delete;
    SideLoopHold& operator=(const SideLoopHold&) = delete;

    // Holds the port for one read (the previous port's hold goes first). False when a run or
    // another action holds it; the port is then not to be read, and *refusal says why for its
    // row: kSideLoopRunBusyText under a run, kDeviceBusyText under another action.
    bool HoldPort(int port, std::string* refusal);
    // Ends the read of the port held last.
    void ReleasePort() { port_.Release(); }
    // The row's text for a port whose drive would not open: `usual`, or kDriveListChangedText
    // once drives came or went since the scan (the ids of the drives after a pulled one name
    // other disks now). After that, every later failed open of the loop is explained by it.
    std::string OpenFailureText(int port, const std::string& usual);

private:
    std::string holder_;
    SideLoopMark mark_;  // keeps the production scan from rewriting the tables it reads
    DriveActionHold loop_;
    DriveActionHold port_;
    bool listChanged_ = false;
};
