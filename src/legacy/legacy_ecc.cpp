/*
 * Reads the ECC statistics that RDT left in the flash and turns them into files named after the
 * drive's serial number. Both entry points decode the geometry from the flash information reply
 * and fetch pages through the same vendor read, looping over channel and CE. The dump copies raw
 * pages from the block named in the RDT result, while the summary scans the blocks themselves and
 * reduces each to one number. The dump tolerates a page that fails to read; the summary ends there
 * and keeps the lines it has.
 */
#include "legacy/legacy_ecc.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/legacy_transport.h"
#include "legacy/legacy_files.h"
#include "legacy/legacy_isp_update.h"
#include "legacy/legacy_rdt.h"
#include "platform/file_io.h"
#include "platform/paths.h"

namespace {

constexpr uint8_t kDumpPageMode = 0x11;
constexpr size_t kSplitStatusOffset = 32768;

// F0h 0Ah: one page (or a part of it) of a block, for a CE and channel, into a zeroed buffer.
int ReadEccPage(TY6395Test* t, uint16_t block, int page, uint8_t byte8, int channel, int ce,
                int sectors, uint8_t* buffer) {
    // The block goes high byte first, while the page is split: low byte in 4, high byte in 7. Byte
    // 10 packs the target, so CE 2 on channel 3 is 2 * 8 + 3 = 19. The buffer must hold sectors *
    // 512 bytes.
    uint8_t cdb[16] = {0xF0, 0x0A, static_cast<uint8_t>(block >> 8), static_cast<uint8_t>(block)};
    cdb[4] = static_cast<uint8_t>(page);
    cdb[7] = static_cast<uint8_t>(page >> 8);
    cdb[8] = byte8;
    cdb[10] = static_cast<uint8_t>(ce * 8 + channel);
    cdb[11] = static_cast<uint8_t>(sectors);
    const uint32_t length = uint32_t(sectors) * 512;
    std::memset(buffer, 0, length);
    return SCSICommandRead(t, cdb, buffer, length);
}

// The first matching bit wins, in this order; byte 47 counts only when the upper four bits of byte
// 43 are clear.
int PagesPerBlock(const uint8_t* r) {
    if (r[43] & 0x10) return 128;
    if (r[43] & 0x20) return 256;
    if (r[43] & 0x40) return 192;
    if (r[43] & 0x80) return 258;
    if (r[47] & 0x80) return 512;
    return 64;
}

std::string RdtFilePath(const std::string& serial, const char* kind, int channel, int ce) {
    char tail[64];
    std::snprintf(tail, sizeof(tail), "_%s_CH%dCE%d.bin", kind, channel, ce);
    return mp::ProgramPath("\\RDT File\\" + serial + tail);
}

// Returns 0 so that a caller can set the code and leave in one statement.
int Fail(TY6395Test* t, int code) {
    t->Job.ErrorCode = code;
    return 0;
}

}  // namespace

LegacyEccGeometry LegacyEccGeometryOf(const uint8_t* r) {
    LegacyEccGeometry g;
    // The lowest set bit decides: byte 43 = 14h has bit 2 set, so the page is 4 << 2 = 16 KiB, and
    // its bit 4 gives 128 pages per block.
    for (int bit = 0; bit < 4; ++bit)
        if (r[43] & (1 << bit)) {
            g.pageKiB = 4 << bit;
            break;
        }
    g.blocks = r[16] << 8 | r[17];
    // The counts are stored less one: byte 45 = 60h means 4 planes, and byte 11 = 09h means 2
    // channels with 2 CEs each.
    g.planes = (r[45] >> 5) + 1;
    g.channels = ((r[11] >> 3) & 7) + 1;
    g.ces = (r[11] & 7) + 1;
    g.pagesPerBlock = PagesPerBlock(r);
    return g;
}

int LegacyIdentifySerial(TY6395Test* t, char serial[21]) {
    uint8_t identify[512] = {};
    // All 21 bytes are cleared first, so the text is empty when the page cannot be read.
    std::memset(serial, 0, 21);
    if (!t->ReadIdentifyPage(identify)) return 0;
    LegacyAtaText(identify + kLegacyIdSerialOffset, 20, serial);
    return 1;
}

int LegacyDumpECCErrorBits(TY6395Test* t) {
    uint8_t result[4096];
    if (!LegacyVendorRead(t, 0xF0, 0xBC, 0, 0, 0, 0, result, sizeof(result))) return Fail(t, 0x7C);
    // The run time is the whole 32-bit word: 65536 s is a result like any other.
    const LegacyRdtVerdict verdict = LegacyRdtVerdictOf(result);
    if (verdict.run == 0 || !verdict.tag) return Fail(t, 0x78);
    // Low byte first, unlike the block number in the command, which ReadEccPage turns round.
    const uint16_t dumpBlock = static_cast<uint16_t>(result[10] | result[11] << 8);

    char identifySerial[21];
    if (!LegacyIdentifySerial(t, identifySerial)) return 0;
    // A serial that cannot name a file fails as a file that cannot be created.
    std::string serial;
    if (!LegacyFileName(identifySerial, 20, &serial)) return Fail(t, 0x74);
    uint8_t reply[1024];
    if (!t->ReadFlashID(reply, 0)) return 0;
    const LegacyEccGeometry g = LegacyEccGeometryOf(reply);
    // For 1000 blocks, 2 planes and 16 KiB pages, d is 240000 bytes, u is 32768 and n is 8.
    const uint32_t d = g.dumpBytes(), u = g.pageBytes(), n = g.dumpReads();
    const int s = g.pageSectors();

    std::vector<uint8_t> dump(d), page(u);
    int last = 0;
    for (int c = 0; c < g.channels; ++c) {
        for (int e = 0; e < g.ces; ++e) {
            std::fill(dump.begin(), dump.end(), 0);
            for (uint32_t q = 0; q < n; ++q) {
                // A page that cannot be read leaves zeros in its part of the dump.
                last = ReadEccPage(t, dumpBlock, static_cast<int>(q), kDumpPageMode, c, e, s,
                                   page.data());
                // The last page is cut to what is left of the dump: in a dump of 240000 bytes with
                // pages of 32768, page 7 gives only 10624 bytes. Copying it whole would run past
                // the vector.
                std::memcpy(dump.data() + size_t(q) * u, page.data(), std::min(u, d - q * u));
            }
            if (!WriteLegacySharedFile(RdtFilePath(serial, "BKEccErrorBit", c, e), dump.data(),
                                       dump.size()))
                return Fail(t, 0x74);
            // The histogram sits in page n, right behind the dump's pages 0 to n - 1. Each read
            // overwrites the result, so an earlier failure shows only as zeros in its file.
            last =
                ReadEccPage(t, dumpBlock, static_cast<int>(n), kDumpPageMode, c, e, s, page.data());
            if (!WriteLegacySharedFile(RdtFilePath(serial, "EccErrorBitHISTOGRAM", c, e),
                                       page.data(), kLegacyEccHistogramBytes))
                return Fail(t, 0x74);
        }
    }
    return last;
}

int LegacyParsingECCInfo(TY6395Test* t) {
    TY6395Job& j = t->Job;
    // Stays set on success too; the return value alone tells whether the summary is complete.
    j.ErrorCode = 0x16;
    t->SetPortStatus("Parsing ECC Info");
    char identifySerial[21];
    std::string serial;
    if (!LegacyIdentifySerial(t, identifySerial) || !LegacyFileName(identifySerial, 20, &serial))
        return 0;
    const std::string path = mp::ProgramPath("\\Log file\\" + serial + "_MaxEccErrorBit.txt");
    std::string text = "Max ECC bit count on each Channel/CE/Block\r\n\r\n";
    if (!mp::WriteFileBytes(path, text.data(), text.size())) return 0;
    // The heading is already in the file, so flush must append only what comes after it.
    text.clear();
    // What was found so far goes to the file on every path.
    const auto flush = [&](int ok) {
        if (!text.empty() && !mp::AppendFileBytes(path, text.data(), text.size())) return 0;
        return ok;
    };

    uint8_t reply[1024];
    // The reply's byte 4 must be 2 here. Nothing has been collected yet, so a plain return loses
    // no text.
    if (!t->ReadFlashID(reply, 0) || reply[4] != 2) return 0;
    uint8_t parameter[512];
    if (!t->ReadInfoPage(parameter)) return 0;
    const int start = parameter[48] | parameter[49] << 8;
    const LegacyEccGeometry g = LegacyEccGeometryOf(reply);
    const int s = g.pageSectors();
    // Large pages are read only in part. 16 KiB with 4 planes is 128 sectors: 65 are read and the
    // status lies at 32768, in the last of them. 8 KiB with one plane is 16 sectors: 17 are read
    // and the status lies at 8192.
    const bool split = s >= 128;
    const int sectors = split ? s / 2 + 1 : s + 1;
    const size_t statusAt = split ? kSplitStatusOffset : size_t(s) * 512;
    // Zero means that one read covers the page; only these two geometries need a second read with
    // another mode byte.
    uint8_t second = 0;
    if (g.pageKiB == 16 && g.planes == 4) second = 0x81;
    if (g.pageKiB == 32 && g.planes == 2) second = 0x41;
    const uint8_t modes[2] = {0x01, second};
    const int reads = second ? 2 : 1;

    char line[128];
    std::snprintf(line, sizeof(line),
                  "%d Channel :%d CE\r\nTotalFBlock : %d\r\nPlane number: %d\r\n"
                  "Page per Block : %d\r\nPage size : %dKB\r\n",
                  g.channels, g.ces, g.blocks, g.planes, g.pagesPerBlock, g.pageKiB);
    text += line;

    std::vector<uint8_t> buffer(size_t(sectors) * 512);
    for (int k = 0; k < g.channels; ++k) {
        for (int l = 0; l < g.ces; ++l) {
            for (int i = start; i < g.blocks; ++i) {
                std::snprintf(line, sizeof(line), "Read ECC,CH:%d CE:%d Bk:%04d", k, l, i);
                t->SetPortStatus(line);
                int value = 0;
                bool stop = false;
                for (int p = 0; p < g.pagesPerBlock && !stop; ++p) {
                    for (int r = 0; r < reads && !stop; ++r) {
                        // A failed read ends the whole scan, not just this block. The block in
                        // progress gets no line, but the finished ones are still written.
                        if (!ReadEccPage(t, static_cast<uint16_t>(i), p, modes[r], k, l, sectors,
                                         buffer.data()))
                            return flush(0);
                        const uint8_t* status = buffer.data() + statusAt;
                        // A nonzero byte 28 settles the block at 255 and skips its remaining
                        // pages. Otherwise the larger of bytes 26 and 27 counts: pages with (3, 5)
                        // and (7, 2) give 7.
                        if (status[28] != 0) {
                            value = 255;
                            stop = true;
                        } else {
                            value = std::max<int>(value, std::max(status[26], status[27]));
                        }
                    }
                }
                std::snprintf(line, sizeof(line),
                              "CH : %d ,CE : %d,Block : %04d , Maximun ECC bit:%d\r\n", k, l, i,
                              value);
                text += line;
            }
        }
    }
    return flush(1);
}
