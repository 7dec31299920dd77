// A test board's port power and the status form of F0h 83h that tells whether the port is ready.
#include <cstring>

#include "sim/sim_drive.h"

namespace sim {

namespace {

bool IsPortPowerOff(const uint8_t* cdb) {
    return cdb[0] == 0xF1 && cdb[1] == 0x81 && cdb[2] == 0x01 && cdb[3] == 0x06;
}

bool IsPortStatus(const uint8_t* cdb) {
    return cdb[0] == 0xF0 && cdb[1] == 0x83 && cdb[6] == 1 && cdb[7] == 1 && cdb[15] == 1;
}

}  // namespace

SimDrive::Answer SimDrive::TesterPortCommand(const uint8_t* cdb, uint8_t* data, uint32_t length) {
    if (config_.attach != Attach::kBoard) return kNotMine;
    if (IsPortPowerOff(cdb)) {
        if (length) return kRejected;
        ++portPowerOffs_;
        portStatusReads_ = 0;
        Log("board port power off");
        return kDone;
    }
    if (!IsPortStatus(cdb)) return kNotMine;
    if (length < 512 || !data) return kRejected;
    const LegacyConfig& g = config_.legacy;
    if (g.boardStatusFault == 1) return kRejected;
    std::memset(data, 0, length);
    ++portStatusReads_;
    if (g.boardStatusFault == 2) return kDone;
    data[30] = 0xAA;
    data[31] = 0x55;
    data[11] = g.boardPortReady > 0 && portStatusReads_ >= g.boardPortReady ? 1 : 0;
    return kDone;
}

int SimDrive::PortPowerOffs() const {
    std::lock_guard<std::mutex> g(lock_);
    return portPowerOffs_;
}

}  // namespace sim
