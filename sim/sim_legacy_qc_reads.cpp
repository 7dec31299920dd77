// What the older controller answers to the reads of the engine's QC step: the SMART data page
// (F0h 3Eh with byte 3 = D0h, sized by the transfer length), and the bench's CHANGE keys on the
// IDENTIFY page (IDTABLE), the flash information reply (FLASHINFO, e.g. the spare-block count
// at 608..609) and the stored record of the information block (INFOPAGE: the training window
// at 2304, the pretest parameter block at 2558).
#include <cstring>

#include "sim/sim_drive.h"
#include "sim/sim_identity.h"

namespace sim {

bool SimDrive::LegacySmartRead(uint8_t* data, uint32_t length) {
    if (block_[3] != 0xD0 || length == 0) {
        Log("rejected: SMART sub-command other than READ DATA");
        return false;
    }
    uint8_t page[512] = {};
    FillSmartDataPage(config_.smart.empty() ? DefaultSmartTable() : config_.smart, page);
    ApplyPageChanges(PageChange::kSmart, page, sizeof(page));
    std::memcpy(data, page, std::min<uint32_t>(length, sizeof(page)));
    return true;
}

void SimDrive::LegacyQcChanges(uint8_t sub, uint8_t* data, uint32_t length) const {
    if (!data) return;
    if (sub == 0x20) ApplyPageChanges(PageChange::kFlashInfo, data, length);
    if (sub == 0x3F) ApplyPageChanges(PageChange::kIdTable, data, length);
    // Page 1 of the first information block, read from its first byte.
    const uint32_t block = uint32_t(block_[2] << 8 | block_[3]);
    if (sub == 0x0A && block == config_.legacy.infoBlock && block_[4] == 1 && block_[7] == 0 &&
        (block_[8] & 0xC0) == 0)
        ApplyPageChanges(PageChange::kLegacyInfoPage, data, length);
}

}  // namespace sim
