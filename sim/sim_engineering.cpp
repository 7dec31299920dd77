// The newer controller's flash array as the engineering console reaches it: page programs
// (F1 0Bh) of one whole multi-plane page at the address the block names, page reads (F0 0Ah)
// and system-block page reads (F0 12h) that return what was programmed, block erases (F0 0Ch)
// and controller memory writes (F1 FFh), which are checked and recorded. Pages never programmed
// are left to the controller's other handlers, which answer them as before.
//
// The address of a program or page read: block in bytes 2-3, page low in 4, chunk in 5, retry
// in 6, page high in 7, interleave (the CE/plane group, the array's write unit) in 8.
//
// The engineering window's dialogs and tests add: a short program of one data sector and its
// spare (count 2, the copy-and-compare test) stored at chunk x 512 of the page; an erase refused
// at the bench's ERASEFAIL block; chosen bit errors in page reads; SMART attribute updates and
// per-chunk status reads.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>
#include <vector>

#include "platform/profile.h"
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
        if (c.eraseFailBlock >= 0 && block == uint32_t(c.eraseFailBlock)) {
            Log("rejected: erase fails at this block (bench fault)");
            return kRejected;
        }
        flash_.Erase(block);
        return EraseSystemBlock(static_cast<uint16_t>(block)) ? kDone : kRejected;
    }

    const uint32_t page = uint32_t(block_[7]) << 8 | block_[4];
    const uint32_t unit = block_[8];
    const uint32_t units = uint32_t(c.ces * c.channels);
    const uint32_t programSectors = uint32_t(c.pageKiB * 2 * c.planes);

    if (cls == kF1 && sub == 0x0B && block_[11] == 2 && programSectors != 2) {
        // One data sector at chunk x 512 of the page, then its spare sector.
        if (!dataOut || length != 1024 || page >= uint32_t(c.pagesPerBlock) || unit >= units ||
            stage_ == 0) {
            Log("rejected: short page program");
            return kRejected;
        }
        std::vector<uint8_t> bytes(size_t(block_[5]) * 512 + 512, 0xFF);
        std::memcpy(bytes.data() + size_t(block_[5]) * 512, data, 512);
        if (!flash_.Program({block, page, unit}, bytes.data(), bytes.size(), data + 512, 512)) {
            Log("rejected: page programmed since its last erase");
            return kRejected;
        }
        dirty_ = true;
        return kDone;
    }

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
    for (const auto& e : c.bitErrors)
        if (e.block == block && e.page == page && e.byte < dataBytes) data[e.byte] ^= 1;
    uint8_t* spare = data + dataBytes;
    std::memset(spare, 0xFF, 512);
    if (!stored->spare.empty())
        std::memcpy(spare, stored->spare.data(), std::min<size_t>(stored->spare.size(), 512));
    return kDone;
}

SimDrive::Answer SimDrive::EngineeringRead(uint8_t* data, uint32_t length) {
    const uint8_t sub = block_[1];
    if (sub == 0x3E && block_[3] == 0xFF) {
        // Attribute update: ID in byte 4, the raw value in bytes 5..10, first byte highest.
        if (config_.smart.empty()) config_.smart = DefaultSmartTable();
        uint64_t raw = 0;
        for (int i = 5; i <= 10; ++i) raw = raw << 8 | block_[i];
        SmartAttribute* found = nullptr;
        for (auto& a : config_.smart)
            if (a.id == block_[4]) found = &a;
        if (!found) {
            if (config_.smart.size() >= 30) {
                Log("rejected: SMART table full");
                return kRejected;
            }
            config_.smart.push_back({block_[4], 100, 100, 0});
            found = &config_.smart.back();
        }
        found->raw = raw;
        char line[64];
        std::snprintf(line, sizeof line, "SMART attribute %02X set", block_[4]);
        Log(line);
        return kDone;
    }
    if (sub != 0x4A) return kNotMine;
    // Per-chunk status: for every read, per plane one byte per chunk and the spare's byte.
    uint8_t reply[1024];
    FillReply(reply);
    const uint8_t b43 = reply[43];
    const uint32_t chunks = (b43 & 1) ? 4 : (b43 & 2) ? 8 : (b43 & 4) ? 16 : (b43 & 8) ? 32 : 0;
    const uint32_t planes = (reply[45] >> 5 & 7) + 1;
    uint32_t bytes = (chunks + 1) * planes * reply[8];
    if (bytes % 512) bytes += 512 - bytes % 512;
    if (bytes == 0 || length != bytes) {
        Log("rejected: chunk status of another length than the geometry gives");
        return kRejected;
    }
    const uint32_t block = uint32_t(block_[2]) << 8 | block_[3];
    const uint32_t page = uint32_t(block_[7]) << 8 | block_[4];
    const uint32_t used = (chunks + 1) * planes * reply[8];
    for (uint32_t i = 0; i < used; ++i) data[i] = FlashPageByte(block, page, block_[10], i) % 24;
    return kDone;
}

bool ParseEngineeringKeys(const std::string& file, const std::string& section, DriveConfig* config,
                          std::string* error) {
    const char* s = section.c_str();
    const int blocks = mp::ProfileInt(file, s, "FLASHBLOCKS", config->flashBlocks);
    config->flashBlocks = blocks < 0 ? -1 : blocks & 0xFFFF;
    const std::string fail = mp::ProfileString(file, s, "ERASEFAIL", "");
    if (!fail.empty())
        config->eraseFailBlock = static_cast<int>(std::strtol(fail.c_str(), nullptr, 16));
    for (int n = 1; n <= 8; ++n) {
        const std::string key = "BITERROR" + std::to_string(n);
        const std::string text = mp::ProfileString(file, s, key.c_str(), "");
        if (text.empty()) continue;
        std::istringstream in(text);
        DriveConfig::BitError e;
        if (!(in >> std::hex >> e.block >> e.page >> e.byte)) {
            *error = section + ": " + key + " needs block, page and byte in hexadecimal";
            return false;
        }
        config->bitErrors.push_back(e);
    }
    return true;
}

}  // namespace sim
