// The per-port tables after a scan that found drives on ports 2 (letter E), 5 (letter F) and
// 9 (physical drive 3, no letter), and an unusable device on port 4.
#pragma once

#include "device/device_tables.h"

namespace mptest {

inline void ScanFoundThreePorts() {
    HubConnect[2] = 1;
    g_PortDriveId[2] = 'E';
    HubConnect[5] = 1;
    g_PortDriveId[5] = 'F';
    HubConnect[9] = 1;
    g_PortDriveId[9] = 3;
    g_PortDriveId[4] = 'G';
}

}  // namespace mptest
