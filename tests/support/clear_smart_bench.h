// A bench of eight drives that run their ISP for the Clear SMART tool: drives 1-3 on the test
// board (SCSI transport), 4-6 behind bridges that queue commands (SAT pass-through), 7-8 on
// SATA ports, each with a supported firmware revision. keys[n - 1] are extra keys of drive n;
// they come first, and the first of two equal keys counts.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "tools/clear_smart.h"

namespace mptest {

inline std::string ClearSmartBenchText(const std::vector<std::string>& keys = {}) {
    std::string text;
    for (int n = 1; n <= 8; ++n) {
        const char* attach = n <= 3 ? "BOARD" : n <= 6 ? "BRIDGE" : "DIRECT";
        char serial[16];
        std::snprintf(serial, sizeof serial, "CS%04d", n);
        text += "[DRIVE" + std::to_string(n) + "]\n" +
                (n - 1 < static_cast<int>(keys.size()) ? keys[n - 1] : "") + "\nATTACH=" + attach +
                "\nPORT=" + std::to_string(n) + "\nLETTER=" + static_cast<char>('C' + n) + "\n";
        if (n >= 4 && n <= 6) text += "QUEUEING=1\n";
        text += "STAGE=ISP\nISPFWREV=P1206A\nMODEL=TYX SSD 256GB\nSERIAL=" + std::string(serial) +
                "\nFIRMWARE=V1.0\n";
    }
    return text;
}

// Every option of a Run: microcode download, clear SMART, reset, set MID and security lock.
inline ClearSmartOptions ClearSmartEveryOption() {
    ClearSmartOptions o;
    o.doNotReset = 0;
    o.securityLock = 1;
    o.downloadMicroCode = 1;
    o.setMid = 1;
    o.mid = "TY7300";
    return o;
}

}  // namespace mptest
