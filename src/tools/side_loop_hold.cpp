#include "tools/side_loop_hold.h"

#include "platform/message_sink.h"

SideLoopHold::SideLoopHold(const char* holder) : holder_(holder) {
    // No port and no disk: nothing can stand in its way, and it stands in no drive's way.
    loop_.TryHold(0, std::string(), holder_);
}

bool SideLoopHold::HoldPort(int port, std::string* refusal) {
    port_.Release();
    std::string current;
    if (port_.TryHoldPort(port, holder_, &current)) return true;
    mp::DebugOutput(holder_ + ": port " + std::to_string(port) + " is held by " + current);
    if (refusal) *refusal = PortHeldByRun(port) ? kSideLoopRunBusyText : kDeviceBusyText;
    return false;
}
