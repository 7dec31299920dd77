// The older controller's RDT results on the simulated bench: the result block, the erase
// counts, the setting page with the pass limits and the information block's table area.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <sstream>

#include "platform/profile.h"
#include "sim/sim_drive.h"
#include "sim/sim_legacy.h"
#include "sim/sim_legacy_pretest_data.h"
#include "sim/sim_rdt.h"

namespace sim {

namespace {

// Keeps only the low 16 bits of v, low byte first, so 0x1234 is stored as 34 12.
void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// Fills part of a 32-byte fail record: bytes 0, 1, 10 to 13 and 17 to 31 keep what the caller's
// buffer held. The erase count isn't in RdtFail, so it is worked out from the block number, as
// sub-command 0xBD does.
void PutRecord(uint8_t* r, const RdtFail& f) {
    PutLe16(r + 2, f.block);
    PutLe16(r + 4, f.page);
    r[6] = f.source;
    r[7] = f.eccBits;
    r[8] = f.ce;
    r[9] = f.channel;
    PutLe16(r + 14, RdtEraseCount(f.block));
    r[16] = f.plane;
}

bool FailedBlock(const RdtConfig& rdt, uint32_t block) {
    for (const auto* list : {&rdt.ecc, &rdt.program, &rdt.erase})
        for (const RdtFail& f : *list)
            if (f.block == block) return true;
    return false;
}

}  // namespace

bool ParseLegacyRdtKeys(const std::string& f, const std::string& section, DriveConfig* c,
                        std::string* error) {
    const char* s = section.c_str();
    LegacyConfig& g = c->legacy;
    g.blocks = mp::ProfileInt(f, s, "LEGACYBLOCKS", 0);
    std::istringstream table(mp::ProfileString(f, s, "LEGACYTABLE", "10 14"));
    table >> g.tableFirst >> g.tableLast;
    g.rdtNoTag = mp::ProfileInt(f, s, "LEGACYRDTNOTAG", 0) != 0;
    std::istringstream bad(mp::ProfileString(f, s, "LEGACYORIBAD", ""));
    std::string token;
    while (bad >> token) {
        unsigned block = 0, ce = 0, x = 0, y = 0;
        // Block and ce are decimal, x and y hexadecimal. A ce above 7 would index past the 16
        // bytes kept per block, two for each ce.
        if (std::sscanf(token.c_str(), "%u/%u/%x/%x", &block, &ce, &x, &y) != 4 || ce > 7 ||
            block > 16383 || x > 0xFF || y > 0xFF) {
            *error = section + ": LEGACYORIBAD takes <block>/<ce>/<x>/<y> entries";
            return false;
        }
        // Entries for one block share its 16 bytes: 300/2/1F/03 sets bytes 4 and 5 of block 300 to
        // 1F and 03, and a later 300/3 entry adds bytes 6 and 7 beside them.
        auto& bytes = g.originalBad[static_cast<int>(block)];
        bytes[2 * ce] = static_cast<uint8_t>(x);
        bytes[2 * ce + 1] = static_cast<uint8_t>(y);
    }
    return true;
}

// Returns true when the read is answered here, even if nothing was written to data; false means
// this method has no answer for it. *ok is set before the switch, so it is also true on the false
// returns below that point.
bool SimDrive::LegacyRdtRead(uint8_t sub, uint8_t* data, uint32_t length, bool* ok) {
    const RdtConfig& rdt = config_.rdt;
    const LegacyConfig& g = config_.legacy;
    // After a passed pretest the table area's original half is the bench's defect map.
    const bool scanned =
        legacyPretestRuns_ > 0 && g.pretestResult == 0 && !config_.pretest.defects.empty();
    // With RDT off, a single case still gets through: the table area (0x33) after a passed pretest
    // with defects on the bench.
    if ((rdt.outcome == RdtConfig::kOff && !(scanned && sub == 0x33)) || length == 0) return false;
    const uint32_t block = uint32_t(block_[2]) << 8 | block_[3];
    *ok = true;
    switch (sub) {
        case 0xBC: {  // the result block
            // The read still succeeds without a result, but data isn't touched. The 64-byte
            // minimum covers the header and the record at 32.
            if (rdt.outcome == RdtConfig::kNoResult || length < 64) return true;
            const uint32_t seconds = static_cast<uint32_t>(rdt.runTenths) / 10;
            for (int i = 0; i < 4; ++i) data[i] = static_cast<uint8_t>(seconds >> (8 * i));
            PutLe16(data + 4, static_cast<uint32_t>(rdt.ecc.size()));
            PutLe16(data + 6, static_cast<uint32_t>(rdt.program.size()));
            PutLe16(data + 8, static_cast<uint32_t>(rdt.erase.size()));
            if (!g.rdtNoTag) std::memcpy(data + 12, "RDT", 3);
            PutLe16(data + 10, g.eccBlock);
            data[31] = rdt.temperature;
            // The first ECC fail appears twice, here and again as the first record at 64.
            if (!rdt.ecc.empty()) PutRecord(data + 32, rdt.ecc.front());
            size_t at = 64;
            for (const auto* list : {&rdt.ecc, &rdt.program, &rdt.erase})
                for (const RdtFail& f : *list) {
                    // Records that don't fit are dropped, while the counts at 4 to 9 still give
                    // the full totals. A 512-byte read holds (512 - 64) / 32 = 14 records.
                    if (at + 32 > length) return true;
                    PutRecord(data + at, f);
                    at += 32;
                }
            return true;
        }
        case 0xBD:  // the erase counts; a failed block reads 0
            // Four bytes per block, counted from block 0 whatever block the command names; 512
            // bytes cover blocks 0 to 127.
            for (uint32_t b = 0; b < length / 4; ++b) {
                const uint32_t count = FailedBlock(rdt, b) ? 0 : RdtEraseCount(b);
                for (int i = 0; i < 4; ++i)
                    data[4 * b + i] = static_cast<uint8_t>(count >> (8 * i));
            }
            return true;
        case 0x0A:
            if (block == g.ispBlocks[0] && (block_[8] & 0x3F) == 0x05 && block_[11] == 5) {
                // The setting page: the stored page 0 with the bench's limits over it.
                if (const SimFlash::Page* p = flash_.Find({block, 0, 0}))
                    std::memcpy(data, p->data.data(), std::min<size_t>(length, p->data.size()));
                // Runs after the copy so that the bench's limits win over the stored bytes. The
                // unsigned compare skips offsets past the read, and negative ones as well.
                for (const auto& [offset, value] : rdt.thresholds)
                    if (uint32_t(offset) < length) data[offset] = value;
                return true;
            }
            if (block == g.infoBlock && length >= 512 && (block_[4] == 1 || block_[8] == 0)) {
                LegacyInfoPage(data);
                data[128] = static_cast<uint8_t>(g.tableFirst);
                data[129] = static_cast<uint8_t>(g.tableLast);
                return true;
            }
            return false;
        case 0x33: {  // a page of the table area: the original half from the bench, run-time 0
            if (block != g.infoBlock || length < 1024) return false;
            // The first half of the table's pages is the original half. With the default 10 14, n
            // is 4, so pages 10 and 11 are filled and later ones return with data untouched.
            const int n = (g.tableLast - g.tableFirst) & 0xFF;
            const int index = (block_[9] << 8 | block_[10]) - g.tableFirst;
            if (index < 0 || index >= n / 2) return true;
            const size_t chunk = length - 512;
            const int pageKiB = g.sectorsPerPage / 2;
            // Decides whether a read is a whole table page or half of one. With 32 sectors per
            // page and 2 planes, u is (32 << 1) * 512 = 32768; a chunk of 16384 is then half a
            // page, and bit 7 of byte 8 selects the second half. Index 1 with that bit starts at
            // 32768 + 16384 = 49152, which is block 3072 at 16 bytes per block.
            const size_t u = size_t(((2 * pageKiB) << (g.planes / 2)) & 0xFF) * 512;
            const size_t pageBytes = chunk * 2 == u ? u : chunk;
            const size_t start = size_t(index) * pageBytes + ((block_[8] & 0x80) ? chunk : 0);
            uint8_t bad[16] = {};
            int badBlock = -1;
            for (size_t k = 0; k < chunk; ++k) {
                const size_t o = start + k;
                const int b = static_cast<int>(o / 16);
                if (scanned) {
                    // The 16 bytes are worked out once per block, not per byte; -1 matches no
                    // block, so the first pass always fills them. In this branch the LEGACYORIBAD
                    // entries aren't used.
                    if (b != badBlock) LegacyOriginalBadFromDefects(config_, badBlock = b, bad);
                    data[k] = bad[o % 16];
                    continue;
                }
                const auto it = g.originalBad.find(b);
                if (it != g.originalBad.end()) data[k] = it->second[o % 16];
            }
            return true;
        }
        default:
            return false;
    }
}

}  // namespace sim
