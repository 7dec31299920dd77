// The older controller's ECC error-bit statistics, its bad-block restore and information page,
// and the older layout of its flash information reply, on the simulated bench.
#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

#include "platform/profile.h"
#include "sim/sim_drive.h"
#include "sim/sim_legacy.h"
#include "sim/sim_rdt.h"

namespace sim {

namespace {

constexpr uint32_t kRestorePiece = 65536;
constexpr size_t kInfoPageBytes = 8192;

void PutLe16(uint8_t* p, uint32_t v) {
    p[0] = static_cast<uint8_t>(v);
    p[1] = static_cast<uint8_t>(v >> 8);
}

// The older reply's CE code: 1, 2, 4, 8 CEs as 0..3.
uint8_t CeCode(int ces) { return ces >= 8 ? 3 : ces >= 4 ? 2 : ces >= 2 ? 1 : 0; }

}  // namespace

// Fills the legacy part of the configuration from one section. The first malformed list entry ends
// it with false and *error set; what was stored before that entry stays in c.
bool ParseLegacyEccKeys(const std::string& f, const std::string& section, DriveConfig* c,
                        std::string* error) {
    const char* s = section.c_str();
    LegacyConfig& g = c->legacy;
    // Read as hexadecimal, so the default is block 32, while the block in a LEGACYECCSTATUS entry
    // is decimal.
    g.eccBlock = static_cast<uint16_t>(
        std::strtol(mp::ProfileString(f, s, "LEGACYECCBLOCK", "20").c_str(), nullptr, 16));
    // The default marks a key that is not there: any other value turns eccInfo on, even one
    // without entries.
    const std::string status = mp::ProfileString(f, s, "LEGACYECCSTATUS", "\x01");
    g.eccInfo = status != "\x01";
    std::istringstream entries(g.eccInfo ? status : "");
    std::string token;
    while (entries >> token) {
        int v[7] = {};
        unsigned byte8 = 0x01;
        // The eighth field is optional and hexadecimal; without it n is 7 and byte8 keeps 01h.
        // 0/1/32/5/1/2/3 stores the bytes 1, 2, 3 for channel 0, CE 1, block 32, page 5.
        const int n = std::sscanf(token.c_str(), "%d/%d/%d/%d/%d/%d/%d/%x", &v[0], &v[1], &v[2],
                                  &v[3], &v[4], &v[5], &v[6], &byte8);
        if (n < 7) {
            *error = section + ": LEGACYECCSTATUS takes <ch>/<ce>/<block>/<page>/<b26>/<b27>/<b28>";
            return false;
        }
        // The key fields stand in the order LegacyEccRead looks them up; a repeated position
        // replaces the earlier entry.
        g.eccStatus[{v[0], v[1], v[2], v[3], static_cast<int>(byte8)}] = {
            static_cast<uint8_t>(v[4]), static_cast<uint8_t>(v[5]), static_cast<uint8_t>(v[6])};
    }
    g.startBlock = mp::ProfileInt(f, s, "LEGACYSTARTBLOCK", 0);
    g.initialBad = mp::ProfileInt(f, s, "LEGACYINITIALBAD", 0);
    g.block0Tag = mp::ProfileInt(f, s, "LEGACYBLOCK0TAG", 0) != 0;
    g.block0Text = mp::ProfileString(f, s, "LEGACYBLOCK0TEXT", g.block0Text.c_str());
    std::istringstream bad(mp::ProfileString(f, s, "LEGACYRUNTIMEBAD", ""));
    while (bad >> token) {
        unsigned offset = 0, value = 0;
        if (std::sscanf(token.c_str(), "%x/%x", &offset, &value) != 2 || offset >= 262144 ||
            value > 0xFF) {
            *error = section + ": LEGACYRUNTIMEBAD takes <offset>/<byte> entries";
            return false;
        }
        g.runTimeBad[static_cast<int>(offset)] = static_cast<uint8_t>(value);
    }
    g.restoreFail = mp::ProfileInt(f, s, "LEGACYRESTOREFAIL", 0) != 0;
    g.olderReply = mp::ProfileInt(f, s, "LEGACYOLDREPLY", 0) != 0;
    return true;
}

// Returns a copy made under the lock, so it stays as it is when further pieces arrive; byte19 may
// be null.
std::vector<uint8_t> SimDrive::LegacyRestoredTable(int* byte19) const {
    std::lock_guard<std::mutex> hold(lock_);
    if (byte19) *byte19 = legacyRestoreByte19_;
    return legacyRestored_;
}

// Sub 11h brings the table in 64 KiB pieces; sub 6Bh then settles the result bit, which
// LegacyEccRead puts into byte 1 of its 20h reply.
bool SimDrive::LegacyRestoreWrite(uint8_t sub, const uint8_t* data, uint32_t length) {
    if (sub != 0x11 && sub != 0x6B) return false;
    if (stage_ != 1) {
        Log("rejected: only the MPISP restores the bad-block table");
        return false;
    }
    if (sub == 0x11) {
        if (length != kRestorePiece) return false;
        // Byte 2 of the command block numbers the piece: 3 lands at 196608. The vector only grows,
        // so pieces may come in any order, a gap reads as zeros and a repeated piece overwrites
        // the earlier one.
        const size_t at = size_t(block_[2]) * kRestorePiece;
        if (legacyRestored_.size() < at + kRestorePiece) legacyRestored_.resize(at + kRestorePiece);
        std::memcpy(legacyRestored_.data() + at, data, kRestorePiece);
        return true;
    }
    if (length != 512) return false;
    // The 512 bytes of data are not used here; restoreFail alone decides the bit.
    legacyRestoreByte19_ = block_[19];
    legacyRestoreBit_ = config_.legacy.restoreFail ? 0 : 1;
    Log(legacyRestoreBit_ ? "bad-block table restored" : "bad-block table not restored");
    return true;
}

// Returns whether the sub-command was answered; *ok becomes true either way. Some branches write
// only the bytes they have, and the rest of data keeps what the caller put there.
bool SimDrive::LegacyEccRead(uint8_t sub, uint8_t* data, uint32_t length, bool* ok) {
    const LegacyConfig& g = config_.legacy;
    const bool rdt = config_.rdt.outcome != RdtConfig::kOff;
    const uint32_t block = uint32_t(block_[2]) << 8 | block_[3];
    const int page = block_[7] << 8 | block_[4];
    *ok = true;
    if (length == 0) return false;
    switch (sub) {
        case 0x20: {
            // Without the older layout this reply is given only after a successful restore has set
            // the bit.
            if (!g.olderReply && !legacyRestoreBit_) return false;
            uint8_t reply[1024];
            LegacyReply(reply);
            reply[1] |= legacyRestoreBit_;
            if (g.olderReply) {
                // Units above 16 sectors are reported as half their size with bit 6 of byte 11
                // set: 32 sectors give 44h there and 8 in byte 41.
                int sectors = g.SectorsPerUnit();
                const bool doubled = sectors > 16;
                if (doubled) sectors /= 2;
                // CE code in bits 0..1, unitsB less one in bits 2..4: unitsA 4 and unitsB 2 give
                // 06h.
                reply[4] = static_cast<uint8_t>(CeCode(g.unitsA) | ((g.unitsB - 1) & 7) << 2);
                reply[11] = static_cast<uint8_t>((sectors == 4   ? 1
                                                  : sectors == 8 ? 2
                                                                 : 4) |
                                                 (doubled ? 0x40 : 0));
                reply[41] = static_cast<uint8_t>(sectors / 2);
            }
            std::memcpy(data, reply, std::min<uint32_t>(length, 1024));
            return true;
        }
        case 0x04: {
            if (!rdt && !g.startBlock && !g.initialBad) return false;
            uint8_t page512[512];
            // The common page is built first, so the bench's values below stand over whatever it
            // holds at these positions.
            LegacyInfoPage(page512);
            PutLe16(page512 + 48, static_cast<uint32_t>(g.startBlock));
            PutLe16(page512 + 70, static_cast<uint32_t>(g.initialBad));
            if (rdt) {
                page512[128] = static_cast<uint8_t>(g.tableFirst);
                page512[129] = static_cast<uint8_t>(g.tableLast);
            }
            std::memcpy(data, page512, std::min<uint32_t>(length, 512));
            return true;
        }
        case 0x0A: {
            const uint8_t byte8 = block_[8];
            // Byte 10 packs both: 0Ah is channel 2, CE 1.
            const int channel = block_[10] & 7, ce = block_[10] >> 3;
            // The data is computed from the position, so the same read repeats exactly: page 1,
            // channel 1, CE 0 has 62 at byte 2.
            if (rdt && block == g.eccBlock && byte8 == 0x11) {
                for (uint32_t k = 0; k < length; ++k)
                    data[k] = static_cast<uint8_t>(page * 31 + k * 7 + channel * 16 + ce * 64 + 1);
                return true;
            }
            if (g.eccInfo && (byte8 == 0x01 || byte8 == 0x81 || byte8 == 0x41)) {
                const int s = g.SectorsPerUnit();
                // The status bytes follow the unit's data, but from 128 sectors up they sit at
                // 32768. With 16 sectors they are bytes 8218..8220; a transfer too short for all
                // three gets none, and the read still succeeds.
                const size_t at = s >= 128 ? 32768 : size_t(s) * 512;
                const auto it =
                    g.eccStatus.find({channel, ce, static_cast<int>(block), page, byte8});
                if (it != g.eccStatus.end() && at + 29 <= length)
                    std::memcpy(data + at + 26, it->second.data(), 3);
                return true;
            }
            if (g.olderReply && rdt && block == g.ispBlocks[0] && byte8 == 0 && block_[11] == 5) {
                // The setting page as the older check reads it (no mode byte).
                if (const SimFlash::Page* p = flash_.Find({block, 0, 0}))
                    std::memcpy(data, p->data.data(), std::min<size_t>(length, p->data.size()));
                // Laid over the stored page after the copy, so a configured threshold wins over
                // the flash content.
                for (const auto& [offset, value] : config_.rdt.thresholds)
                    if (uint32_t(offset) < length) data[offset] = value;
                return true;
            }
            if (g.block0Tag && block == 0 && page == 1) {
                std::vector<uint8_t> info(kInfoPageBytes, 0);
                std::memcpy(info.data(), "TY6395PARA", 10);
                info[128] = static_cast<uint8_t>(g.tableFirst);
                info[129] = static_cast<uint8_t>(g.tableLast);
                std::memcpy(info.data() + 5888, g.block0Text.data(),
                            std::min<size_t>(30, g.block0Text.size()));
                const std::string& serial = config_.serial;
                // Padded with spaces to 20 characters and swapped within each pair: a serial
                // starting AB has B at 5932 and A at 5933.
                for (size_t k = 0; k < 20; ++k) {
                    const char c = k < serial.size() ? serial[k] : ' ';
                    info[5932 + (k ^ 1)] = static_cast<uint8_t>(c);
                }
                // The numbers 1 to 128 as 16-bit little-endian words, bytes 5952..6207.
                for (int n = 0; n < 128; ++n) PutLe16(info.data() + 5952 + 2 * n, n + 1);
                std::memcpy(data, info.data(), std::min<size_t>(length, kInfoPageBytes));
                return true;
            }
            return false;
        }
        case 0x33: {  // the run-time half of the table area
            if (!((rdt && block == g.infoBlock) || (g.block0Tag && block == 0)) || length < 1024)
                return false;
            // Only the second half of the range is served, and tableLast itself lies outside it:
            // pages 2 to 10 give n = 8, so pages 6..9 pass.
            const int n = (g.tableLast - g.tableFirst) & 0xFF;
            const int index = (block_[9] << 8 | block_[10]) - g.tableFirst;
            if (index < n / 2 || index >= n) return false;
            // The last 512 bytes of the transfer carry no table bytes; the length check above
            // keeps the chunk at 512 or more.
            const size_t chunk = length - 512;
            const int pageKiB = g.sectorsPerPage / 2;
            // A chunk of exactly half a unit means the page is read in two goes, bit 7 of byte 8
            // choosing the second. With 16 sectors per page and 2 planes u is 16384, so an
            // 8192-byte chunk of the second served page starts at 16384, or at 24576 with the bit
            // set.
            const size_t u = size_t(((2 * pageKiB) << (g.planes / 2)) & 0xFF) * 512;
            const size_t pageBytes = chunk * 2 == u ? u : chunk;
            const size_t start =
                size_t(index - n / 2) * pageBytes + ((block_[8] & 0x80) ? chunk : 0);
            // Offsets count from the start of the run-time half, not from the start of the table
            // area.
            for (const auto& [offset, value] : g.runTimeBad)
                if (size_t(offset) >= start && size_t(offset) < start + chunk)
                    data[offset - start] = value;
            return true;
        }
        default:
            return false;
    }
}

}  // namespace sim
