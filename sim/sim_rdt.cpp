// The self-test firmware's commands and the pages of the stored ISP copies. The result block
// can be larger than one command carries (up to 256 KiB): the station reads it in pieces and
// names the first sector of each in bytes 2-3 of the command block.
#include "sim/sim_rdt.h"

#include <algorithm>
#include <cstring>

#include "sim/sim_drive.h"
#include "sim/sim_identity.h"

namespace sim {

namespace {

constexpr uint16_t kIspCopy1Block = 4, kIspCopy2Block = 5;  // ISP copies in the reply
constexpr size_t kIspDataOffset = 2080;  // image bytes the copies' pages 1.. hold from
constexpr uint32_t kEraseCountBytes = 65536;

void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

int PageBytes(const DriveConfig& c) { return c.pageKiB * 1024; }

}  // namespace

uint32_t RdtEraseCount(uint32_t block) { return block * 7 + 3; }

std::vector<uint8_t> BuildRdtResult(const RdtConfig& rdt, uint32_t bytes) {
    std::vector<uint8_t> r(bytes, 0);
    if (rdt.outcome == RdtConfig::kNoResult || bytes < 64) return r;
    for (int i = 0; i < 4; ++i) r[i] = static_cast<uint8_t>(uint32_t(rdt.runTenths) >> (8 * i));
    PutLe16(&r[4], static_cast<uint32_t>(rdt.ecc.size()));
    PutLe16(&r[6], static_cast<uint32_t>(rdt.program.size()));
    PutLe16(&r[8], static_cast<uint32_t>(rdt.erase.size()));
    PutLe16(&r[10], rdt.totalFails);
    std::memcpy(&r[12], "RDT", 3);
    r[15] = rdt.outcome == RdtConfig::kFail ? 1 : 0;
    r[31] = rdt.temperature;
    size_t at = 64;
    for (const auto* list : {&rdt.ecc, &rdt.program, &rdt.erase})
        for (const RdtFail& f : *list) {
            if (at + 32 > r.size()) return r;
            PutLe16(&r[at + 2], f.block);
            PutLe16(&r[at + 4], f.page);
            r[at + 6] = f.source;
            r[at + 7] = f.eccBits;
            r[at + 8] = f.ce;
            r[at + 9] = f.channel;
            r[at + 16] = f.plane;
            at += 32;
        }
    return r;
}

void SimDrive::RdtReply(uint8_t* r) const {
    const RdtConfig& rdt = config_.rdt;
    if (rdt.outcome == RdtConfig::kOff) return;
    r[16] = static_cast<uint8_t>(rdt.listedBlocks >> 8);
    r[17] = static_cast<uint8_t>(rdt.listedBlocks);
    r[564] = static_cast<uint8_t>(rdt.cidBlock >> 8);
    r[565] = static_cast<uint8_t>(rdt.cidBlock);
    r[636] = static_cast<uint8_t>(rdt.tlcStartBlock >> 8);
    r[637] = static_cast<uint8_t>(rdt.tlcStartBlock);
}

void SimDrive::RdtParameterPage(uint8_t* p) const {
    if (!ispStored_) return;
    uint8_t code = 0;
    for (int kib = 4, c = 1; kib <= 32; kib *= 2, c *= 2)
        if (kib == config_.pageKiB) code = static_cast<uint8_t>(c);
    p[24] = static_cast<uint8_t>((1u << std::clamp(config_.channels, 0, 8)) - 1);
    p[27] = code;
    p[29] = static_cast<uint8_t>(((config_.planes - 1) & 7) << 5);
    PutLe16(&p[36], kIspCopy1Block);
    PutLe16(&p[38], kIspCopy2Block);
}

SimDrive::Answer SimDrive::RdtCommand(uint8_t sub, uint8_t* data, uint32_t length) const {
    const RdtConfig& rdt = config_.rdt;
    const bool rdtRuns = rdt.outcome != RdtConfig::kOff && stage_ == 4;
    if (rdtRuns && rdt.failSub != 0 && sub == rdt.failSub) return kRejected;
    if ((sub == 0xBC || sub == 0xBD) && rdtRuns) {
        if (sub == 0xBD) {
            for (uint32_t b = 0; b < length / 4 && b * 4 < kEraseCountBytes; ++b)
                for (int i = 0; i < 4; ++i)
                    data[b * 4 + i] = static_cast<uint8_t>(RdtEraseCount(b) >> (8 * i));
            return kDone;
        }
        const uint32_t bytes =
            static_cast<uint32_t>(config_.pageKiB) * 1024u * static_cast<uint32_t>(config_.planes);
        const uint32_t offset = static_cast<uint32_t>(block_[2] << 8 | block_[3]) * 512u;
        if (offset + length > bytes) return kRejected;  // beyond the result block
        const std::vector<uint8_t> result = BuildRdtResult(rdt, bytes);
        std::memcpy(data, result.data() + offset, length);
        return kDone;
    }
    if (sub == 0x0A) {
        // A plain flash read names the die by CE and channel in byte 10: the dies are numbered
        // channel first, as the blocks of the copies are spread over them.
        if (!ispStored_ || (block_[8] & 0x3F) != 0x11) return kNotMine;
        const int dies = config_.ces * config_.channels;
        const int die = (block_[10] >> 3 & 7) * config_.channels + (block_[10] & 7);
        const int block = (block_[2] << 8 | block_[3]) * dies + die;
        const int page = block_[7] << 8 | block_[4];
        return IspCopyPage(block, page, block_[8] >> 6, data, length) ? kDone : kNotMine;
    }
    if (sub != 0x12) return kNotMine;
    const int block = block_[2] << 8 | block_[3];
    const int page = block_[9] << 8 | block_[10];
    const int plane = block_[5];
    if (rdtRuns && block == rdt.cidBlock && page == 0) {
        for (const auto& [offset, value] : rdt.thresholds)
            if (static_cast<uint32_t>(offset) < length) data[offset] = value;
        return kDone;
    }
    // Page 2 of an information block holds the pretest header: the geometry and the copies.
    if (ispStored_ && page == 2 && block_[8] == 1 && length >= 512 &&
        (block == kIspCopyBlockNumbers[0] || block == kIspCopyBlockNumbers[1])) {
        RdtParameterPage(data);
        return kDone;
    }
    return IspCopyPage(block, page, plane, data, length) ? kDone : kNotMine;
}

bool SimDrive::IspCopyPage(int block, int page, int plane, uint8_t* data, uint32_t length) const {
    if (!ispStored_ || page < 1 || (block != kIspCopy1Block && block != kIspCopy2Block))
        return false;
    // Pages 1.. of a copy hold the image from its data offset on, page by page, plane by plane.
    const size_t pageBytes = static_cast<size_t>(PageBytes(config_));
    const size_t from =
        kIspDataOffset + (static_cast<size_t>(page - 1) * config_.planes + plane) * pageBytes;
    const size_t n =
        from < ispFlash_.size()
            ? std::min({ispFlash_.size() - from, pageBytes, static_cast<size_t>(length)})
            : 0;
    if (n) std::memcpy(data, ispFlash_.data() + from, n);
    const int copy = block == kIspCopy1Block ? 1 : 2;
    if (config_.ispCopyCorrupt == copy && page == 1 && plane == 0 && length) data[0] ^= 0x5A;
    return true;
}

}  // namespace sim
