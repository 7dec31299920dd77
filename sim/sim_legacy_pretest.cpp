// The older controller's pretest: started from a loaded pretest image, it runs for the bench's
// time on the platform clock and then answers its result code in reply byte 1.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>

#include "platform/clock.h"
#include "sim/sim_drive.h"
#include "sim/sim_legacy_pretest_data.h"

namespace sim {

namespace {

uint32_t Le32(const uint8_t* p) { return p[0] | p[1] << 8 | p[2] << 16 | uint32_t(p[3]) << 24; }

bool Ended(int64_t endsMs) { return static_cast<int64_t>(mp::TickMs()) >= endsMs; }

constexpr uint32_t kStatusSector = 0x10000000;
constexpr uint32_t kFailData = 0x20000000;
constexpr uint32_t kFailDataBytes = 0x40000;  // what LegacyPretestFailData builds
constexpr int kParaPage = 1;
constexpr size_t kParaBytes = 9 * 512;
constexpr size_t kTrainingAt = 2304;
constexpr size_t kBlockAt = 2558;

}  // namespace

bool SimDrive::LegacyPretestStart(uint32_t address) {
    const bool pretest = legacyRam_.size() >= 32 &&
                         std::memcmp(legacyRam_.data(), "MPFW", 4) == 0 &&
                         std::memcmp(legacyRam_.data() + 4, "P639", 4) == 0;
    if (!pretest || config_.legacy.refuseStart || stage_ == 2 || address != legacyLoadAddress_ ||
        Le32(legacyRam_.data() + 12) > legacyRam_.size())
        return false;
    legacyRam_.clear();
    ++legacyPretestRuns_;
    legacyPretestBlock_.assign(block_, block_ + 512);
    legacyPretestEndsMs_ = static_cast<int64_t>(mp::TickMs()) + config_.legacy.pretestMs;
    if (config_.legacy.pretestResult == 0) {
        // A pass rebuilds the first information block: the tagged record on page 1 with the
        // table-page range, the training window and the parameter block it was started with.
        // The original bad-block table of the table area is the bench's defect map from then on.
        std::vector<uint8_t> page(kParaBytes, 0);
        std::memcpy(page.data(), "TY6395PARA", 10);
        page[128] = static_cast<uint8_t>(config_.legacy.tableFirst);
        page[129] = static_cast<uint8_t>(config_.legacy.tableLast);
        // A training window of span 8 on every byte (high nibble Ah, low nibble 2).
        std::memset(page.data() + kTrainingAt, 0xA2, 32);
        std::memcpy(page.data() + kBlockAt, block_, std::min<size_t>(512, kParaBytes - kBlockAt));
        flash_.Erase(config_.legacy.infoBlock);
        flash_.Program({config_.legacy.infoBlock, kParaPage, 0}, page.data(), page.size(), nullptr,
                       0);
        dirty_ = true;
    }
    char line[64];
    std::snprintf(line, sizeof(line), "pretest runs (%d ms)", config_.legacy.pretestMs);
    Log(line);
    return true;
}

void SimDrive::LegacyPretestReply(uint8_t* r) const {
    if (legacyBridgeFfIds_) std::memset(r + 48, 0xFF, 256);
    if (legacyPretestRuns_ == 0) return;
    r[1] = Ended(legacyPretestEndsMs_) ? config_.legacy.pretestResult : 0xFF;
    if (r[1] != 0 && r[1] != 0xFF) {
        r[20] = static_cast<uint8_t>(kFailData >> 24);
        r[21] = r[22] = r[23] = 0;
        LegacyPretestFailReply(config_, r);
    }
}

bool SimDrive::LegacyPretestMemory(uint32_t address, uint8_t* data, uint32_t length) const {
    if (legacyPretestRuns_ == 0 || !data) return false;
    const LegacyConfig& g = config_.legacy;
    if (address == kStatusSector) {
        std::memset(data, 0, length);
        if (length >= 26) {
            data[24] = g.pretestMaps[0];
            data[25] = g.pretestMaps[1];
        }
        return true;
    }
    if (address < kFailData || address + uint64_t{length} > kFailData + kFailDataBytes)
        return false;
    const std::vector<uint8_t> failData = LegacyPretestFailData(config_);
    std::memcpy(data, failData.data() + (address - kFailData), length);
    return true;
}

bool SimDrive::LegacyPretestBoardCommand(const uint8_t* cdb, uint32_t length) {
    if (length != 0 || cdb[2] > 1) return false;
    if (cdb[2] == 0) return legacyPretestRuns_ > 0;
    return legacyPretestRuns_ > 0 && Ended(legacyPretestEndsMs_);
}

bool SimDrive::LegacyPretestBridgeCommand(const uint8_t* cdb) {
    if (config_.attach != Attach::kBridge || !config_.legacy.bridgeFfIds) return false;
    // The unit's power cycle leaves a flash-ID table of FFh entries only.
    if (cdb[4] & 1) legacyBridgeFfIds_ = true;
    return true;
}

int SimDrive::LegacyPretestRuns() const {
    std::lock_guard<std::mutex> g(lock_);
    return legacyPretestRuns_;
}

std::vector<uint8_t> SimDrive::LegacyPretestBlock() const {
    std::lock_guard<std::mutex> g(lock_);
    return legacyPretestBlock_;
}

}  // namespace sim
