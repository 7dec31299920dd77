#include <cstring>

#include "sim/sim_drive.h"

namespace sim {

int SimDrive::Stage() const {
    std::lock_guard<std::mutex> g(lock_);
    return stage_;
}

void SimDrive::SetStage(int stage) {
    std::lock_guard<std::mutex> g(lock_);
    stage_ = stage;
    dirty_ = true;
}

std::vector<std::string> SimDrive::ControllerLog() const {
    std::lock_guard<std::mutex> g(lock_);
    return log_;
}

void SimDrive::BuildFlashInfoReply(uint8_t* reply) const { std::memset(reply, 0, 1024); }
bool SimDrive::ControllerRead(uint64_t, uint32_t, uint8_t*) { return false; }
bool SimDrive::ControllerWrite(uint64_t, uint32_t, const uint8_t*) { return false; }
bool SimDrive::ControllerAtaVendor(const uint8_t*, mp::DataDirection, uint8_t*, uint32_t) {
    return false;
}
bool SimDrive::ControllerTestUnitReady() { return true; }

}  // namespace sim
