/*
 * Keeps one port at a time held for a page's read loop, beside a portless hold taken at
 * construction, and words the row text when a port is refused or will not open.
 */
#include "tools/side_loop_hold.h"

#include "device/drive_handle.h"
#include "platform/message_sink.h"

// holder_ is declared before mark_, so it is already built when mark_ takes it.
SideLoopHold::SideLoopHold(const char* holder) : holder_(holder), mark_(holder_) {
    // No port and no disk: nothing can stand in its way, and it stands in no drive's way.
    loop_.TryHold(0, std::string(), holder_);
}

bool SideLoopHold::HoldPort(int port, std::string* refusal) {
    // The old hold goes even if the new one is refused, so a refused call leaves no port held.
    port_.Release();
    std::string current;
    if (port_.TryHoldPort(port, holder_, &current)) return true;
    mp::DebugOutput(holder_ + ": port " + std::to_string(port) + " is held by " + current);
    if (refusal) *refusal = PortHeldByRun(port) ? kSideLoopRunBusyText : kDeviceBusyText;
    return false;
}

std::string SideLoopHold::OpenFailureText(int port, const std::string& usual) {
    if (!listChanged_ && PortNamesAnotherDisk(port)) {
        mp::DebugOutput(holder_ + ": port " + std::to_string(port) +
                        " names another disk than at the scan");
        listChanged_ = true;
    }
    return listChanged_ ? kDriveListChangedText : usual;
}
