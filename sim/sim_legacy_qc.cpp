// The older controller's answers to the QC's read-back: the bench's page changes applied to
// the flash-page reads of the ISP copies and of the stored pretest parameter block. They show
// only while the ISP runs, so what the download reads back right after writing is still what it
// wrote, and the QC that follows sees the difference.
#include <algorithm>
#include <cstring>

#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr uint32_t kParaPage = 1;
constexpr size_t kStoredBlockAt = 2558;
constexpr size_t kStoredBlockBytes = 512;
constexpr size_t kCidPageBytes = 1024;

}  // namespace

// The position of a write unit among the data-carrying units of its block (the writers' order:
// unit by unit within a page, pages the page table leaves out skipped); -1 when it holds none.
int SimDrive::LegacyDataUnitIndex(const SimFlash::Address& at) const {
    const LegacyConfig& g = config_.legacy;
    const int unitsA = g.unitsA << (g.unitShift ? g.unitShift : 0);
    const int units = unitsA * g.unitsB;
    const int unit = static_cast<int>(at.unit / 8) * g.unitsB + static_cast<int>(at.unit % 8);
    if (static_cast<int>(at.unit % 8) >= g.unitsB || unit >= units) return -1;
    int index = 0;
    for (uint32_t page = 0; page < at.page; ++page) {
        const bool missing = g.pageTable && !g.secondPageMode &&
                             std::find(g.missingPages.begin(), g.missingPages.end(), int(page)) !=
                                 g.missingPages.end();
        if (!missing) index += units;
    }
    const bool missing = g.pageTable && !g.secondPageMode &&
                         std::find(g.missingPages.begin(), g.missingPages.end(), int(at.page)) !=
                             g.missingPages.end();
    return missing ? -1 : index + unit;
}

bool SimDrive::LegacyFlashReadChanges(const SimFlash::Address& at, size_t offset, uint8_t* data,
                                      uint32_t length) const {
    if (config_.pageChanges.empty() || stage_ != 2) return true;
    const LegacyConfig& g = config_.legacy;
    // Puts a change of the byte at position `where` of the page into the data read.
    const auto put = [&](const PageChange& c, size_t where) {
        if (where < offset || where - offset >= length) return;
        uint8_t& b = data[where - offset];
        b = c.flip ? static_cast<uint8_t>(b ^ c.flip) : c.value;
    };
    if (at.block == g.infoBlock && at.page == kParaPage && at.unit == 0) {
        for (const PageChange& c : config_.pageChanges)
            if (c.page == PageChange::kStoredBlock && c.offset < kStoredBlockBytes)
                put(c, kStoredBlockAt + c.offset);
    }
    for (int copy = 0; copy < 2; ++copy) {
        if (at.block != g.ispBlocks[copy]) continue;
        const int index = LegacyDataUnitIndex(at);
        if (index < 0) continue;
        const size_t unitBytes = size_t(g.SectorsPerUnit()) * 512;
        // Image bytes [first, first + span) lie in this unit.
        const size_t first = index == 0 ? 0 : kCidPageBytes + size_t(index - 1) * unitBytes;
        const size_t span = index == 0 ? kCidPageBytes : unitBytes;
        const PageChange::Page own = copy == 0 ? PageChange::kIspCopy1 : PageChange::kIspCopy2;
        for (const PageChange& c : config_.pageChanges) {
            const bool mine = c.page == own || (c.page == PageChange::kCidBlock && index == 0);
            if (!mine || c.offset < first || c.offset - first >= span) continue;
            const size_t where = c.offset - first;
            if (c.failRead) {
                if (where >= offset && where - offset < length) return false;
                continue;
            }
            put(c, where);
        }
    }
    return true;
}

}  // namespace sim
