// Stores a PSID and MSID on a bench drive the way production does (F1 CC), for the tests of
// what the SSD Information dialog shows of them.
#pragma once

#include <cstring>
#include <string>

#include "device/vendor_commands.h"
#include "results/result_access.h"

namespace mptest {

// 1 when the drive at the port took the sector: 32 PSID bytes, the MSID, FFh behind it.
inline int StorePsidMsid(int port, const std::string& psid32, const std::string& msid) {
    uint8_t sector[512];
    std::memset(sector, 0xFF, sizeof sector);
    std::memset(sector, 0, 32);
    std::memcpy(sector, psid32.data(), std::min<size_t>(psid32.size(), 32));
    std::memcpy(sector + 32, msid.data(), std::min<size_t>(msid.size(), 32));
    int ok = 0;
    WithPortDrive(port, AccessTrigger::kAutomatic, [&](const ResultDrive& d) {
        TransportStatus st{};
        ok = WritePSIDMSID(&st, d.handle, sector, d.transport);
    });
    return ok;
}

}  // namespace mptest
