/*
 * Reads a drive's RDT result through vendor reads, judges it and, in mode 0, saves the raw data
 * and a report. LegacyCheckRDT drives the rest: the flash information reply gives the geometry
 * that sizes the table and result reads, and the result block becomes a verdict tested against the
 * limits in the setting page. Outcomes travel as a return of 0 or 1 plus ErrorCode and
 * SubErrorCode in the job. Some helpers overwrite ErrorCode, so their order against the caller's
 * own assignments matters.
 */
#include "legacy/legacy_rdt.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "device/flash_info.h"
#include "device/legacy_transport.h"
#include "legacy/legacy_files.h"
#include "legacy/legacy_id_table.h"
#include "platform/paths.h"

namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }
uint32_t Le32(const uint8_t* p) { return Le16(p) | Le16(p + 2) << 16; }

// The lowest set bit of the four wins: 04h gives 4 << 2 = 16, and 06h gives 8 because bit 1 is met
// first.
int PageKiB(uint8_t byte43) {
    for (int bit = 0; bit < 4; ++bit)
        if (byte43 & (1 << bit)) return 4 << bit;
    return 0;
}

// Leaves ErrorCode as the caller set it; only the sub code tells which step failed.
int Fail(TY6395Test* t, int sub) {
    t->Job.SubErrorCode = sub;
    return 0;
}

int Read(TY6395Test* t, uint8_t sub, uint16_t block, uint8_t byte4, uint8_t byte8, uint8_t byte11,
         void* buffer, uint32_t length) {
    return LegacyVendorRead(t, 0xF0, sub, block, byte4, byte8, byte11, buffer, length);
}

}  // namespace

int LegacyVendorRead(TY6395Test* t, uint8_t cls, uint8_t sub, uint16_t block, uint8_t byte4,
                     uint8_t byte8, uint8_t byte11, void* buffer, uint32_t length) {
    // The block address goes high byte first, so block 0123h becomes 01h, 23h. Byte 11 is not
    // derived from length; the caller has to pass a pair that fits the sub-command.
    uint8_t cdb[16] = {cls, sub, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    cdb[4] = byte4;
    cdb[8] = byte8;
    cdb[11] = byte11;
    std::memset(buffer, 0, length);
    return SCSICommandRead(t, cdb, buffer, length);
}

// Touches bytes up to 31, so the block must hold at least 32. Its counts are little-endian, unlike
// the block numbers in the flash information reply.
LegacyRdtVerdict LegacyRdtVerdictOf(const uint8_t* r) {
    LegacyRdtVerdict v;
    v.run = Le32(r);
    v.tag = std::memcmp(r + 12, "RDT", 3) == 0;
    v.ecc = Le16(r + 4);
    v.program = Le16(r + 6);
    v.erase = Le16(r + 8);
    v.temperature = r[31];
    return v;
}

int LegacyRdtVerdict::Passes(const uint8_t* setting) const {
    // Reaching a limit already fails: with a limit of 5, a count of 4 passes and 5 does not.
    const auto over = [](uint32_t value, uint8_t limit) { return limit != 0 && value >= limit; };
    return !(over(temperature, setting[441]) || over(ecc, setting[445]) ||
             over(erase, setting[446]) || over(program, setting[447]));
}

void LegacyStatusWithSerial(TY6395Test* t, const char* text) {
    t->SetPortStatus(text);
    LegacyShowSerialColumn(t);
}

std::string LegacyTextMode(const char* data, size_t length) {
    std::string out;
    out.reserve(length + length / 16);
    for (size_t i = 0; i < length; ++i) {
        // The CR is added without looking at what precedes the LF, so a line already ending in CR
        // LF comes out as CR CR LF.
        if (data[i] == '\n') out += '\r';
        out += data[i];
    }
    return out;
}

LegacyRdtGeometry LegacyRdtGeometryOf(const uint8_t* r) {
    LegacyRdtGeometry g;
    g.ces = ReplyCeCount(r);
    g.channels = ReplyChannelCount(r);
    // The top three bits hold the plane count less one: 20h gives 2 planes.
    g.planes = (r[45] >> 5) + 1;
    g.blocks = r[16] << 8 | r[17];
    g.pageKiB = PageKiB(r[43]);
    g.readMode = (r[47] & 0x26) != 0 || (r[44] & 1) != 0;
    g.infoBlock = static_cast<uint16_t>(r[560] << 8 | r[561]);
    g.systemBlock = static_cast<uint16_t>(r[564] << 8 | r[565]);
    return g;
}

// A count of 0 or less reads nothing and still returns 1. After a failed read, the pages copied
// before it stay in out.
int LegacyReadTablePages(TY6395Test* t, uint16_t block, uint8_t byte8, int first, int from,
                         int count, int sectors, bool split, uint8_t* out, uint32_t outBytes) {
    const size_t pageBytes = size_t(sectors) * 512;
    if (count > 0 && size_t(count) * pageBytes > outBytes) return 0;
    const int reads = split ? 2 : 1;
    const int part = sectors / reads;
    // One sector more than is kept, because every read also brings the trailing sector that the
    // copy below leaves out.
    std::vector<uint8_t> buffer((size_t(part) + 1) * 512);
    for (int c = 0; c < count; ++c) {
        const int page = first + from + c;
        for (int k = 0; k < reads; ++k) {
            uint8_t cdb[16] = {0xF0, 0x33, static_cast<uint8_t>(block >> 8),
                               static_cast<uint8_t>(block)};
            cdb[8] = k ? 0x91 : byte8;
            cdb[9] = static_cast<uint8_t>(page >> 8);
            cdb[10] = static_cast<uint8_t>(page);
            cdb[11] = static_cast<uint8_t>(part + 1);
            std::memset(buffer.data(), 0, buffer.size());
            if (!SCSICommandRead(t, cdb, buffer.data(), static_cast<uint32_t>(buffer.size())))
                return 0;
            // With 128 sectors and split set, part is 64: each read fetches 65 sectors, and the
            // second half lands 32768 bytes into the page's place.
            std::memcpy(out + c * pageBytes + size_t(k) * part * 512, buffer.data(),
                        size_t(part) * 512);
        }
    }
    return 1;
}

// Sets only SubErrorCode, so the caller chooses the ErrorCode that tells which half failed.
int LegacyReadBadTable(TY6395Test* t, uint8_t* out, int half, int block0) {
    uint8_t reply[1024];
    if (!t->ReadFlashID(reply, 1)) return Fail(t, 1);
    const LegacyRdtGeometry g = LegacyRdtGeometryOf(reply);
    const uint16_t block = block0 ? 0 : g.infoBlock;
    // Sectors per table page: 16 KiB pages and 2 planes give 32 << 1 = 64. A reply that names no
    // page size gives 0 and is refused before the table is touched.
    const int u = ((2 * g.pageKiB) << (g.planes / 2)) & 0xFF;
    if (u == 0) return Fail(t, 3);
    uint8_t info[1024];
    if (!Read(t, 0x0A, block, 1, 0x11, 2, info, sizeof(info))) return Fail(t, 4);
    const int first = info[128];
    // The difference is taken modulo 256, so a first page of 250 and an end of 4 still give 10
    // pages.
    const int n = (info[129] - info[128]) & 0xFF;
    const int from = half ? n / 2 : 0;
    // An odd page goes to the second half: with n = 7 the original table is pages 0 to 2 and the
    // run-time table pages 3 to 6, both counted from first.
    const int count = half ? n - n / 2 : n / 2;
    // Pages seldom fill the whole buffer, so the rest must read as zero to whoever scans the full
    // size.
    std::memset(out, 0, kLegacyBadTableBytes);
    if (!LegacyReadTablePages(t, block, 0x11, first, from, count, u, u >= 128, out,
                              kLegacyBadTableBytes))
        return Fail(t, 5);
    return 1;
}

// ErrorCode stays 7Ch on success too, so a caller that goes on must set its own. Files already
// written remain when a later one fails.
int LegacyWriteRDTInfoFiles(TY6395Test* t, const uint8_t* result, const uint8_t* eraseCounts,
                            const uint8_t* originalBad) {
    t->Job.ErrorCode = 0x7C;
    std::string serial;
    if (!LegacyFileName(t->Job.SerialNumber, sizeof(t->Job.SerialNumber), &serial)) return 0;
    const struct {
        const char* suffix;
        const uint8_t* data;
        uint32_t bytes;
    } files[] = {{"_OriBad.bad", originalBad, kLegacyBadTableBytes},
                 {"_MarkBad.bin", result, kLegacyMarkBadBytes},
                 {"_EraseCnt.bin", eraseCounts, kLegacyEraseCountBytes}};
    for (const auto& f : files)
        if (!WriteLegacySharedFile(mp::ProgramPath("\\Log file\\RDTINFO\\" + serial + f.suffix),
                                   f.data, f.bytes))
            return 0;
    return 1;
}

int LegacyCheckRDT(TY6395Test* t, int mode) {
    TY6395Job& j = t->Job;
    j.ErrorCode = 0x73;
    j.SubErrorCode = 0;
    LegacyStatusWithSerial(t, "Check RDT");
    uint8_t reply[1024];
    if (!Read(t, 0x20, 0, 0, 0, 2, reply, sizeof(reply))) return Fail(t, 1);
    const LegacyRdtGeometry g = LegacyRdtGeometryOf(reply);
    const int s = g.resultSectors();
    if (s == 0) return Fail(t, 2);
    if (!(reply[9] & 0x80)) return Fail(t, 3);
    uint8_t parameter[512];
    if (!Read(t, 0x04, 0, 0, 0, 1, parameter, sizeof(parameter))) return Fail(t, 4);
    std::vector<uint8_t> original(kLegacyBadTableBytes), runTime(kLegacyBadTableBytes);
    // SubErrorCode from the table reader is kept; 7Bh and 7Fh tell the original half from the
    // run-time half.
    if (!LegacyReadBadTable(t, original.data(), 0, 0)) {
        j.ErrorCode = 0x7B;
        return 0;
    }
    if (!LegacyReadBadTable(t, runTime.data(), 1, 0)) {
        j.ErrorCode = 0x7F;
        return 0;
    }
    std::vector<uint8_t> erase(kLegacyEraseCountBytes);
    if (!Read(t, 0xBD, 0, 0, 0, 0, erase.data(), kLegacyEraseCountBytes)) return Fail(t, 6);
    // The result block is read as the drive keeps it; the info file keeps its first 4096 bytes.
    const uint32_t resultBytes = uint32_t(s & 0xFF) * 512;
    // The info file writer takes kLegacyMarkBadBytes from this buffer whatever the block's size,
    // hence the minimum.
    std::vector<uint8_t> result(std::max(resultBytes, kLegacyMarkBadBytes));
    if (!Read(t, 0xBC, 0, 0, 0, static_cast<uint8_t>(s), result.data(), resultBytes))
        return Fail(t, 7);
    const LegacyRdtVerdict verdict = LegacyRdtVerdictOf(result.data());
    if (verdict.run == 0) {
        j.ErrorCode = 0x78;
        return 0;
    }
    const int tag = verdict.tag;
    const uint32_t ecc = verdict.ecc, program = verdict.program, eraseFails = verdict.erase;
    if (j.DoRDTThresholdCheck) {
        // These limits are strict: a count equal to the limit passes, unlike the setting page's
        // test. The higher stage is tested first so that its code wins.
        if (ecc > uint32_t(j.RDTEccFailTH2)) {
            j.ErrorCode = 0x21;
            return 0;
        }
        if (ecc > uint32_t(j.RDTEccFailTH1)) {
            j.ErrorCode = 0x2A;
            return 0;
        }
        std::vector<int> cells(size_t(g.ces) * g.channels * g.planes, 0);
        const uint32_t records = ecc + program + eraseFails;
        for (uint32_t i = 0; i < records; ++i) {
            // Records of all three failure kinds follow one another after a 64-byte head; record 2
            // starts at 64 + 2 * 32 = 128.
            const size_t at = 64 + size_t(i) * kLegacyRdtRecordBytes;
            if (at + kLegacyRdtRecordBytes > resultBytes) return Fail(t, 13);
            const uint8_t* r = &result[at];
            // The drive supplies these indexes, and they must be in range before they address
            // cells. With 2 channels and 2 planes, CE 1, channel 0, plane 1 is cell (1 * 2 + 0) *
            // 2 + 1 = 5.
            if (r[8] >= g.ces || r[9] >= g.channels || r[16] >= g.planes) return Fail(t, 13);
            ++cells[(size_t(r[8]) * g.channels + r[9]) * g.planes + r[16]];
        }
        for (int count : cells) {
            if (count > j.RDTCellFailTH2) {
                j.ErrorCode = 0x21;
                return 0;
            }
            if (count > j.RDTCellFailTH1) {
                j.ErrorCode = 0x29;
                return 0;
            }
        }
    }
    std::vector<uint8_t> setting(2560);
    if (!Read(t, 0x0A, g.systemBlock, 0, g.readMode ? 0x15 : 0x05, 5, setting.data(), 2560))
        return Fail(t, 9);
    const int pass = verdict.Passes(setting.data());
    // The check-only mode returns before any file is written. A missing tag takes precedence over
    // a failed limit.
    if (mode == 1) {
        if (!tag)
            j.ErrorCode = 0x78;
        else if (!pass)
            j.ErrorCode = 0x7E;
        return tag && pass;
    }
    if (!LegacyWriteRDTInfoFiles(t, result.data(), erase.data(), original.data()))
        return Fail(t, 10);
    LegacyRdtReportInput in;
    // The report input only borrows these buffers, so the vectors must outlive the report calls
    // below.
    in.result = result.data();
    in.resultBytes = resultBytes;
    in.eraseCounts = erase.data();
    in.originalBad = original.data();
    in.ces = g.ces;
    in.channels = g.channels;
    in.planes = g.planes;
    in.blocks = g.blocks;
    in.tag = tag;
    in.pass = pass;
    if (tag && pass) {
        LegacyStatusWithSerial(t, "RDT PASS!");
        // Set after the info files, which left 7Ch behind, and before the report, so that 74h
        // stands if the report fails.
        j.ErrorCode = 0x74;
        LegacyStatusWithSerial(t, "SAVE RDT File");
        return LegacyWriteRDTResultReport(t, in) ? 1 : Fail(t, 11);
    }
    j.ErrorCode = tag ? 0x7E : 0x78;
    // The report's own outcome is ignored here: the failed result decides the code and the return.
    LegacyWriteRDTResultReport(t, in);
    return 0;
}
