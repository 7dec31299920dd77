// What the newer controller answers to the engineering window's flash inspection and TLC block
// tools, on the same flash array the console programs:
// - every page program leaves a spare sector (bytes 2-3 block, 4-5 page, 6 unit, 7 5Ah, 8-11
//   the program's sequence number, 26-29 the sequence number again, 30-31 block XOR page), and
//   F0 33 reads it back behind count - 1 data sectors (block 2-3, page 9-10, unit in byte 8);
//   an erased page reads FFh;
// - a chunk read (F0 0A of three sectors in read mode 1: plane in the mode's top bits, chunk in
//   byte 5, channel and CE packed in byte 10) reports the chunk's ECC status at byte 1052
//   (bench key ECCSTATUS);
// - the TLC table (F0 22): word lines of three pages, page p on word line p; a TLC block's word
//   line is programmed (F1 0B with count 1) from the word-line buffer in controller RAM at the
//   table's address, and a read of three pages' sectors at page p returns it;
// - the erase-count list (F0 06): one byte per block up to the parameter page's list end (FEh
//   for the system blocks below its first block), then Base0, Base1 and Split; the erases since
//   power-on and the host sectors written are the counters of the flash information.
#include <algorithm>
#include <cstring>
#include <sstream>

#include "platform/profile.h"
#include "sim/sim_drive.h"

namespace sim {

namespace {

constexpr uint8_t kF0 = 0xF0, kF1 = 0xF1;
constexpr uint32_t kWordLineBuffer = 0x00040000;  // inside the 512 KiB data RAM
constexpr uint32_t kTlcSplitBlock = 0x40;         // first block a TLC part programs as TLC
constexpr int kPagesPerWordLine = 3;

void Put16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v >> 8);
    p[1] = static_cast<uint8_t>(v);
}
void Put32(uint8_t* p, uint32_t v) {
    Put16(p, v >> 16);
    Put16(p + 2, v);
}
void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

}  // namespace

bool ParseFlashToolKeys(const std::string& f, const std::string& sec, DriveConfig* c,
                        std::string* error) {
    std::istringstream items(mp::ProfileString(f, sec.c_str(), "ECCSTATUS", "", 65535));
    std::string item;
    while (items >> item) {
        unsigned plane = 0, chunk = 0, status = 0;
        char slash = 0, colon = 0;
        std::istringstream one(item);
        if (!(one >> plane >> slash >> chunk >> colon >> std::hex >> status) || slash != '/' ||
            colon != ':' || plane > 3 || chunk > 255 || status > 0xFF) {
            *error = "[" + sec + "] ECCSTATUS: <plane 0-3>/<chunk>:<hex status> ...";
            return false;
        }
        c->flashTools.eccStatus[plane << 8 | chunk] = static_cast<uint8_t>(status);
    }
    return true;
}

SimDrive::Answer SimDrive::RefusedByBench() {
    Log("rejected: the bench refuses this command");
    return kRejected;
}

uint32_t SimDrive::FirstTlcBlock() const { return config_.cell == 'T' ? kTlcSplitBlock : 0xFFFF; }

std::vector<uint8_t> SimDrive::ProgramSpare(uint32_t block, uint32_t page, uint32_t unit) {
    std::vector<uint8_t> s(512, 0);
    const uint32_t sequence = ++programs_;
    Put16(&s[2], block);
    Put16(&s[4], page);
    s[6] = static_cast<uint8_t>(unit);
    s[7] = 0x5A;
    Put32(&s[8], sequence);
    Put32(&s[26], sequence);
    Put16(&s[30], block ^ page);
    return s;
}

void SimDrive::TlcTable(uint8_t* t) const {
    std::memset(t, 0, 4096);
    const DriveConfig& c = config_;
    const int wordLines = std::min(c.pagesPerBlock / kPagesPerWordLine, 4096 - 1024);
    // The per-page word-line data index; its first bytes are overlaid by the fields below.
    for (int q = 0; q < 512; ++q) t[q] = static_cast<uint8_t>(q / kPagesPerWordLine);
    PutLe16(t + 1, static_cast<uint32_t>(wordLines));  // SLC pages: one per word line
    PutLe16(t + 3, static_cast<uint32_t>(c.pagesPerBlock));
    PutLe16(t + 5, FirstTlcBlock());
    t[7] = static_cast<uint8_t>(c.pageKiB * 2 * c.planes);
    PutLe16(t + 8, static_cast<uint32_t>(wordLines));
    for (int i = 0; i < 4; ++i) t[10 + i] = static_cast<uint8_t>(kWordLineBuffer >> (8 * i));
    for (int w = 0; w < wordLines && w < 512; ++w) t[512 + w] = kPagesPerWordLine;
    for (int p = 0; p < wordLines; ++p) t[1024 + p] = static_cast<uint8_t>(p);
}

SimDrive::Answer SimDrive::FlashToolsCommand(uint8_t* data, uint32_t length, bool dataOut) {
    const uint8_t cls = block_[0], sub = block_[1];
    const DriveConfig& c = config_;
    const uint32_t block = uint32_t(block_[2]) << 8 | block_[3];
    const uint32_t units = uint32_t(c.ces * c.channels);
    const uint32_t count = block_[11];
    const bool readShape =
        !dataOut && length && length % 512 == 0 && length <= 65536 && count == length / 512;

    if (cls == kF0 && sub == 0x33) {
        // The diagnosis reads of the info block use read modes 11h and 15h, the PE test's
        // result reads option 2 on a drive that ran one; theirs.
        const uint8_t mode = block_[8] & 0x3F;
        const uint32_t page = uint32_t(block_[9]) << 8 | block_[10];
        const SimFlash::Address at{block, page, block_[8]};
        if ((mode == 0x11 || mode == 0x15) && !flash_.Programmed(at)) return kNotMine;
        if (c.peTest.enabled && block_[13] == 2) return kNotMine;
        if (Refuses(sub)) return RefusedByBench();
        if (!readShape) {
            Log("rejected: spare read's data phase does not match the block");
            return kRejected;
        }
        if (page >= uint32_t(c.pagesPerBlock) || at.unit >= units || stage_ == 0) {
            Log("rejected: spare read outside the flash array");
            return kRejected;
        }
        const uint32_t dataBytes = length - 512;
        flash_.Read(at, 0, data, dataBytes);
        std::memset(data + dataBytes, 0xFF, 512);
        if (const SimFlash::Page* p = flash_.Find(at); p && !p->spare.empty())
            std::memcpy(data + dataBytes, p->spare.data(), std::min<size_t>(512, p->spare.size()));
        return kDone;
    }

    if (cls == kF0 && sub == 0x0A && count == 3 && (block_[8] & 0x3F) == 1) {
        // A chunk read of the fail-ECC scan.
        if (Refuses(sub)) return RefusedByBench();
        const uint32_t page = uint32_t(block_[7]) << 8 | block_[4];
        const int plane = block_[8] >> 6, channel = block_[10] & 7, ce = block_[10] >> 3 & 7;
        if (!readShape || page >= uint32_t(c.pagesPerBlock) || plane >= c.planes ||
            channel >= c.channels || ce >= c.ces) {
            Log("rejected: chunk read outside the flash array");
            return kRejected;
        }
        std::memset(data, 0xFF, 1024);
        std::memset(data + 1024, 0, 512);
        const auto it = c.flashTools.eccStatus.find(uint32_t(plane) << 8 | block_[5]);
        data[1052] = it == c.flashTools.eccStatus.end() ? 0 : it->second;
        return kDone;
    }

    if (cls == kF0 && sub == 0x22) {
        if (Refuses(sub)) return RefusedByBench();
        if (!readShape || length != 4096 || stage_ == 0) {
            Log("rejected: TLC table read");
            return kRejected;
        }
        TlcTable(data);
        return kDone;
    }

    if (cls == kF1 && sub == 0x0B && count == 1 && block >= FirstTlcBlock()) {
        // A TLC word line from the word-line buffer in RAM.
        if (Refuses(sub)) return RefusedByBench();
        const uint32_t page = uint32_t(block_[7]) << 8 | block_[4];
        const uint32_t unit = block_[8];
        std::vector<uint8_t> table(4096);
        TlcTable(table.data());
        const uint32_t wordLines = table[1] | uint32_t(table[2]) << 8;
        if (!dataOut || length != 512 || page >= wordLines || unit >= units || stage_ == 0) {
            Log("rejected: word-line program outside the TLC block");
            return kRejected;
        }
        const uint32_t w = table[1024 + page];
        const uint32_t bytes = table[512 + w] * uint32_t(table[7]) * 512;
        if (sram_.size() < kWordLineBuffer + bytes) {
            Log("rejected: word-line buffer never written");
            return kRejected;
        }
        const std::vector<uint8_t> spare = ProgramSpare(block, w, unit);
        if (!flash_.Program({block, w, unit}, sram_.data() + kWordLineBuffer, bytes, spare.data(),
                            spare.size())) {
            Log("rejected: word line programmed since its last erase");
            return kRejected;
        }
        dirty_ = true;
        return kDone;
    }
    return kNotMine;
}

void SimDrive::EraseCountList(uint8_t* data, uint32_t length) const {
    uint8_t parameter[512] = {};
    ParameterImage(parameter);
    const uint32_t first = parameter[48] | parameter[49] << 8;
    const uint32_t end = parameter[64] | parameter[65] << 8;
    for (uint32_t b = 0; b < end && b < length; ++b)
        data[b] =
            b < first ? 0xFE : static_cast<uint8_t>(std::min<uint32_t>(flash_.EraseCount(b), 0xFD));
    uint8_t trailer[10] = {};
    Put16(trailer + 8, std::min<uint32_t>(FirstTlcBlock(), end));  // Split; Base0 = Base1 = 0
    for (uint32_t i = 0; i < 10 && end + i < length; ++i) data[end + i] = trailer[i];
}

void SimDrive::FlashToolsReply(uint8_t* r) const {
    const DriveConfig& c = config_;
    for (int i = 0; i < 8; ++i) r[592 + i] = static_cast<uint8_t>(hostSectors_ >> (56 - 8 * i));
    const uint64_t all = flash_.ErasesFrom(0);
    const uint64_t slc = c.cell == 'T' ? flash_.ErasesBelow(FirstTlcBlock()) : all;
    Put32(r + 600, static_cast<uint32_t>(slc));
    Put32(r + 604, static_cast<uint32_t>(c.pagesPerBlock * c.pageKiB * 2 * c.planes));
    Put32(r + 612, static_cast<uint32_t>(all));
}

void SimDrive::FlashToolsParameterPage(uint8_t* p) const {
    const DriveConfig& c = config_;
    PutLe16(p + 58, static_cast<uint32_t>(c.pagesPerBlock));
    // The erase-count list covers the blocks the flash information reports.
    const uint32_t blocks = static_cast<uint32_t>(c.side.flashBlocks);
    if (!blocks) return;
    PutLe16(p + 48, static_cast<uint32_t>(c.lastSystemBlock + 1));
    PutLe16(p + 64, blocks);
    PutLe16(p + 74, static_cast<uint32_t>(std::max(0, kSparePoolBlocks - c.badBlocks)));
}

}  // namespace sim
