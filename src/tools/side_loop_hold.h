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

inline constexpr const char* kSideLoopRunBusyText = "Thread is running";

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

private:
    std::string holder_;
    DriveActionHold loop_;
    DriveActionHold port_;
};
