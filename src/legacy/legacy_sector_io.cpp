/*
 * Moves sector data to and from the device through 10-byte commands, splitting long transfers into
 * pieces. WriteSectors and ReadSectors first refuse a range that 32-bit sector addresses cannot
 * reach, then issue one command per piece. The single-command functions make no such check, so
 * their direct callers must keep to the range themselves.
 */
#include "legacy/legacy_sector_io.h"

#include "device/transport.h"
#include "platform/message_sink.h"

namespace {

// Only the low 32 bits of lba are sent, high byte first. The sector count has one byte, which is
// enough for a 64 KiB piece: 65536 / 512 = 128.
void BuildCdb(uint8_t* cdb, uint64_t lba, uint32_t byteCount, uint8_t opcode) {
    const uint32_t low = static_cast<uint32_t>(lba);
    cdb[0] = opcode;
    cdb[2] = static_cast<uint8_t>(low >> 24);
    cdb[3] = static_cast<uint8_t>(low >> 16);
    cdb[4] = static_cast<uint8_t>(low >> 8);
    cdb[5] = static_cast<uint8_t>(low);
    cdb[8] = static_cast<uint8_t>(byteCount / 512);
}

// The offset must be below byteCount, as the loops ensure, or the subtraction would wrap.
uint32_t PieceLength(uint32_t byteCount, uint64_t offset) {
    const uint64_t left = byteCount - offset;
    return static_cast<uint32_t>(left < kLegacySectorPiece ? left : kLegacySectorPiece);
}

bool RefuseRange(uint64_t lba, uint32_t byteCount, const char* what) {
    if (LegacySectorRangeFits(lba, byteCount)) return false;
    mp::DebugOutput(std::string(what) + ": sectors beyond 2^32 - 1 cannot be addressed");
    return true;
}

}  // namespace

bool LegacySectorRangeFits(uint64_t lba, uint32_t byteCount) {
    const uint64_t sectors = (uint64_t{byteCount} + 511) / 512;
    // The last sector decides: at lba FFFFFFFFh, 512 bytes fit and 1024 do not. A count of 0 is
    // handled apart because sectors - 1 would wrap.
    return sectors == 0 ? lba <= 0xFFFFFFFFull : lba + sectors - 1 <= 0xFFFFFFFFull;
}

int TYXWriteSectorC2(TY6395Test* t, uint64_t lba, const uint8_t* data, uint32_t byteCount,
                     uint8_t opcode) {
    uint8_t cdb[10] = {};
    BuildCdb(cdb, lba, byteCount, opcode);
    TransportStatus status{};
    return SPTISSD_WriteCMD(&status, cdb, sizeof cdb, byteCount, data, kLegacySectorTimeout,
                            t->Job.DeviceHandle);
}

int TYXReadSectorC2(TY6395Test* t, uint64_t lba, uint8_t* data, uint32_t byteCount,
                    uint8_t opcode) {
    uint8_t cdb[10] = {};
    BuildCdb(cdb, lba, byteCount, opcode);
    TransportStatus status{};
    return SPTISSD_ReadCMD(&status, cdb, sizeof cdb, byteCount, data, kLegacySectorTimeout,
                           t->Job.DeviceHandle);
}

int TY6395Test::WriteSectors(uint64_t lba, const uint8_t* data, uint32_t byteCount,
                             uint8_t opcode) {
    if (RefuseRange(lba, byteCount, "WriteSectors")) return 0;
    // The address advances 128 sectors per piece, so kLegacySectorPiece must equal 128 * 512
    // bytes. The 64-bit offset cannot wrap near the largest byteCount. The first failure ends the
    // write, with the earlier pieces already sent.
    for (uint64_t offset = 0, i = 0; offset < byteCount; offset += kLegacySectorPiece, ++i) {
        if (!TYXWriteSectorC2(this, lba + 128ull * i, data + offset, PieceLength(byteCount, offset),
                              opcode))
            return 0;
    }
    return 1;
}

// Every piece is read even after a failed one, but a failed piece fails the whole read: a
// caller comparing against a cleared buffer must not take missing data for a match.
int TY6395Test::ReadSectors(uint64_t lba, uint8_t* data, uint32_t byteCount, uint8_t opcode) {
    if (RefuseRange(lba, byteCount, "ReadSectors")) return 0;
    int ok = 1;
    for (uint64_t offset = 0, i = 0; offset < byteCount; offset += kLegacySectorPiece, ++i) {
        if (!TYXReadSectorC2(this, lba + 128ull * i, data + offset, PieceLength(byteCount, offset),
                             opcode))
            ok = 0;
    }
    return ok;
}
