// The newer controller's flash array as the engineering console reaches it: page programs
// (F1 0Bh) of one whole multi-plane page at the address the block names, page reads (F0 0Ah)
// and system-block page reads (F0 12h) that return what was programmed, block erases (F0 0Ch)
// and controller memory writes (F1 FFh), which are checked and recorded. Pages never programmed
// are left to the controller's other handlers, which answer them as before.
//
// The address of a program or page read: block in bytes 2-3, page low in 4, chunk in 5, retry
// in 6, page high in 7, interleave (the CE/plane group, the array's write unit) in 8.
#include <cstdio>
#include <cstring>
#include <vector>

#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr uint8_t kF0 = 0xF0, kF1 = 0xF1;

}  // namespace

SimDrive::Answer SimDrive::FlashArrayCommand(uint8_t* data, uint32_t length, bool dataOut) {
    if (const Answer a = FlashToolsCommand(data, length, dataOut); a != kNotMine) return a;
    const uint8_t cls = block_[0], sub = block_[1];
    const bool mine = (cls == kF1 && (sub == 0x0B || sub == 0xFF)) ||
                      (cls == kF0 && (sub == 0x0A || sub == 0x0C || sub == 0x12));
    if (!mine) return kNotMine;
    if (Refuses(sub)) {
        Log("rejected: the bench refuses this command");
        return kRejected;
    }
    const DriveConfig& c = config_;
    const uint32_t block = uint32_t(block_[2]) << 8 | block_[3];
    char line[128];

    if (cls == kF1 && sub == 0xFF) {
        // One sector of memory data; the count byte says 2, as the console sends it.
        if (!dataOut || length != 512 || block_[11] != 2) {
            Log("rejected: memory write must carry one sector");
            return kRejected;
        }
        std::snprintf(line, sizeof(line), "memory write %02X%02X%02X%02X%02X%02X%02X%02X",
                      block_[2], block_[3], block_[4], block_[5], block_[6], block_[7], block_[8],
                      block_[9]);
        Log(line);
        return kDone;
    }

    if (cls == kF0 && sub == 0x0C) {
        // The erase answers one status sector; the console's form has a count of 0, the
        // production form 1.
        if (dataOut || length != 512 || block_[11] > 1) {
            Log("rejected: erase must read one status sector");
            return kRejected;
        }
        std::memset(data, 0, length);
        flash_.Erase(block);
        return EraseSystemBlock(static_cast<uint16_t>(block)) ? kDone : kRejected;
    }

    const uint32_t page = uint32_t(block_[7]) << 8 | block_[4];
    const uint32_t unit = block_[8];
    const uint32_t units = uint32_t(c.ces * c.channels);
    const uint32_t programSectors = uint32_t(c.pageKiB * 2 * c.planes);

    if (cls == kF1 && sub == 0x0B) {
        if (!dataOut || block_[11] != programSectors || length != programSectors * 512) {
            Log("rejected: page program of another size than the page");
            return kRejected;
        }
        if (page >= uint32_t(c.pagesPerBlock) || unit >= units) {
            Log("rejected: page program outside the array");
            return kRejected;
        }
        if (stage_ == 0) {
            Log("rejected: ROM code programs nothing");
            return kRejected;
        }
        const std::vector<uint8_t> spare = ProgramSpare(block, page, unit);
        if (!flash_.Program({block, page, unit}, data, length, spare.data(), spare.size())) {
            Log("rejected: page programmed since its last erase");
            return kRejected;
        }
        std::snprintf(line, sizeof(line), "programmed block %u page %u unit %u", block, page, unit);
        Log(line);
        dirty_ = true;
        return kDone;
    }

    if (sub == 0x12) {
        // A system-block page: block 2-3, page 9-10, plane group in byte 5.
        const SimFlash::Address at{block, uint32_t(block_[9]) << 8 | block_[10], block_[5]};
        if (!flash_.Programmed(at)) return kNotMine;
        if (dataOut || length == 0 || length % 512 || block_[11] != length / 512) {
            Log("rejected: data phase does not match the block");
            return kRejected;
        }
        flash_.Read(at, 0, data, length);
        return kDone;
    }

    // F0 0A: count - 1 data sectors of the chunk, then the page's spare sector; a read of
    // exactly the page's (or word line's) sectors moves its data alone.
    const SimFlash::Address at{block, page, unit};
    const SimFlash::Page* stored = flash_.Find(at);
    if (!stored) return kNotMine;
    if (dataOut || length == 0 || length % 512 || block_[11] != length / 512) {
        Log("rejected: data phase does not match the block");
        return kRejected;
    }
    if (length == stored->data.size()) {
        std::memcpy(data, stored->data.data(), length);
        return kDone;
    }
    const size_t dataBytes = length - 512;
    flash_.Read(at, size_t(block_[5]) * dataBytes, data, dataBytes);
    uint8_t* spare = data + dataBytes;
    std::memset(spare, 0xFF, 512);
    if (!stored->spare.empty())
        std::memcpy(spare, stored->spare.data(), std::min<size_t>(stored->spare.size(), 512));
    return kDone;
}

}  // namespace sim
