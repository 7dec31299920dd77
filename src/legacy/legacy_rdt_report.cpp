// The RDT result report: the verdict, counts and failure records, then the erase counts per
// block, CE and channel with original bad blocks and failed blocks marked.
#include <cstdio>
#include <cstring>
#include <vector>

#include "legacy/legacy_files.h"
#include "legacy/legacy_rdt.h"
#include "platform/clock.h"
#include "platform/paths.h"

namespace {

// The bytes are widened before the shift, so two results can be joined into one 32-bit
// little-endian value; bytes 34h 12h read as 1234h.
uint32_t Le16(const uint8_t* p) { return uint32_t{p[0]} | uint32_t{p[1]} << 8; }

// A number left-aligned in a field of `width` characters; a wider number is written whole.
void Field(std::string* out, long long value, size_t width) {
    const std::string text = std::to_string(value);
    *out += text;
    if (text.size() < width) out->append(width - text.size(), ' ');
}

void Padded(std::string* out, const std::string& text, size_t width) {
    *out += text;
    if (text.size() < width) out->append(width - text.size(), ' ');
}

// Each label is padded to 19 characters, the width of the "Fail source" heading, so a changed
// label must keep that length. Every code above 3 gets the last label.
const char* SourceText(uint8_t source) {
    switch (source) {
        case 0:
            return "ECC Fail           ";
        case 1:
            return "Program Fail       ";
        case 2:
            return "Erase Fail         ";
        case 3:
            return "Early Retire       ";
        default:
            return "0xFF Pattern       ";
    }
}

// The record of index i, or nullptr when the result block does not hold it.
const uint8_t* Record(const LegacyRdtReportInput& in, uint32_t i) {
    // The records start after a 64-byte header, and a record counts as held only when its last
    // byte also lies within resultBytes.
    const size_t at = 64 + size_t(i) * kLegacyRdtRecordBytes;
    return at + kLegacyRdtRecordBytes <= in.resultBytes ? in.result + at : nullptr;
}

}  // namespace

// Builds the report in a local string and assigns *text only at the end, so a false return leaves
// the caller's string as it was. The result is false when a record lies past the result block,
// names a cell outside the grid or hits a cell that is not 0.
bool LegacyRdtReportText(const LegacyRdtReportInput& in, std::string* text) {
    const uint8_t* r = in.result;
    const uint32_t ecc = Le16(r + 4), program = Le16(r + 6), erase = Le16(r + 8);
    const uint32_t records = ecc + program + erase;
    std::string out;
    // A missing tag outranks the pass flag, yet the counts and records below are still printed.
    out += !in.tag   ? "RDT Info is not exist !\r\n"
           : in.pass ? "RDT result ==> PASS!\r\n"
                     : "RDT result ==> Fail!\r\n";
    const uint32_t run = Le16(r) | Le16(r + 2) << 16;
    out += "Total Run Time is " + std::to_string(static_cast<int>(run)) + " seconds.\r\n";
    out += "ECC fail Counts are " + std::to_string(ecc) + ".\r\n";
    out += "Program fail Counts are " + std::to_string(program) + ".\r\n";
    out += "Erase fail Counts are " + std::to_string(erase) + ".\r\n";
    out += "Hgihest Temperature is " + std::to_string(r[31]) + ".\r\n";
    out += "\r\nMaximum Correctable ECC is as below:\r\n";
    // These bytes use the offsets of a failure record: block at 2, page at 4, count at 7, CE at 8,
    // channel at 9, plane at 16.
    const uint8_t* m = r + 32;
    char line[160];
    if (in.noPlane)
        std::snprintf(line, sizeof(line),
                      "Block:%u  Page:%u  ECC error Count:%u  CE:%u  Channel:%u\r\n", Le16(m + 2),
                      Le16(m + 4), m[7], m[8], m[9]);
    else
        std::snprintf(line, sizeof(line),
                      "Block:%u  Page:%u  ECC error Count:%u  CE:%u  Channel:%u  Plane:%u\r\n",
                      Le16(m + 2), Le16(m + 4), m[7], m[8], m[9], m[16]);
    out += line;
    out += std::string(90, '-') + "\r\n";
    out +=
        "                    Block     Page      Fail source        ECC fail counts    CE    "
        "Channel";
    out += in.noPlane ? "\r\n" : "    Plane\r\n";
    for (uint32_t i = 0; i < records; ++i) {
        const uint8_t* f = Record(in, i);
        if (!f) return false;
        // The label follows from the position alone: ECC records first, then program, then erase.
        // With 2 ECC failures and 1 program failure, index 2 is printed as "Program Fail 3", since
        // the numbering runs on across the groups.
        const char* label = i < ecc             ? "ECC Fail "
                            : i < ecc + program ? "Program Fail "
                                                : "Erase Fail ";
        Padded(&out, label + std::to_string(i + 1), 20);
        Field(&out, Le16(f + 2), 10);
        Field(&out, Le16(f + 4), 10);
        out += SourceText(f[6]);
        Field(&out, f[7], 19);
        out += std::to_string(f[8]) + "     " + std::to_string(f[9]);
        out += in.noPlane ? "      \r\n" : "     " + std::to_string(f[16]) + "      \r\n";
    }
    out +=
        "\r\n=============================Erase Counts Info"
        "====================================\r\n";
    out += "Block     ";
    for (int i = 0; i < in.ces; ++i)
        for (int j = 0; j < in.channels; ++j)
            out += "CE" + std::to_string(i) + "/CH" + std::to_string(j) + "   ";
    out += "\r\n";

    // The cells, block-major, then CE, then channel.
    const size_t perBlock = size_t(in.ces) * in.channels;
    std::vector<long long> cells(size_t(in.blocks) * perBlock, 0);
    const int planes = in.noPlane ? 2 : in.planes;
    // Each mask has one bit per plane within its half of the byte: 1 plane gives 01h/10h, 4 planes
    // give 0Fh/F0h, and any other number is treated as 2 planes.
    const uint8_t low = planes == 1 ? 0x01 : planes == 4 ? 0x0F : 0x03;
    const uint8_t high = planes == 1 ? 0x10 : planes == 4 ? 0xF0 : 0x30;
    for (int b = 0; b < in.blocks; ++b) {
        // One 32-bit count per block is shared by all its CEs and channels; blocks past the end of
        // the list count as 0.
        const uint32_t count = uint32_t(b) < in.eraseCountEntries
                                   ? Le16(in.eraseCounts + 4 * b) | Le16(in.eraseCounts + 4 * b + 2)
                                                                        << 16
                                   : 0;
        for (int i = 0; i < in.ces; ++i) {
            const size_t at = 16 * size_t(b) + 2 * i;
            const uint8_t x = at + 1 < kLegacyBadTableBytes ? in.originalBad[at] : 0;
            const uint8_t y = at + 1 < kLegacyBadTableBytes ? in.originalBad[at + 1] : 0;
            for (int j = 0; j < in.channels; ++j) {
                const uint8_t byte = j < 4 ? x : y;
                const uint8_t mask = (j % 2) ? high : low;
                const bool bad = j < 8 && i < 8 && (byte & mask) != 0;
                cells[b * perBlock + i * in.channels + j] = bad ? 0 : count;
            }
        }
    }
    for (uint32_t k = 0; k < records; ++k) {
        const uint8_t* f = Record(in, k);
        const uint32_t block = Le16(f + 2);
        // The indexes come from the record itself, so they are checked before they select a cell.
        if (block >= uint32_t(in.blocks) || f[8] >= in.ces || f[9] >= in.channels) return false;
        long long& cell = cells[block * perBlock + f[8] * in.channels + f[9]];
        // A failure may only land on a cell that still reads 0, so a record never replaces a
        // nonzero erase count or an earlier nonzero failure value.
        if (cell != 0) return false;
        cell = Le16(f + 14);
    }
    // A row takes 10 characters for the block number, 10 per cell and 2 for the line end; 2 CEs
    // with 4 channels make 92.
    out.reserve(out.size() + size_t(in.blocks) * (perBlock * 10 + 12));
    for (int b = 0; b < in.blocks; ++b) {
        Field(&out, b, 10);
        for (size_t c = 0; c < perBlock; ++c) Field(&out, cells[b * perBlock + c], 10);
        out += "\r\n";
    }
    *text = LegacyTextMode(out.data(), out.size());
    return true;
}

int LegacyWriteRDTResultReport(TY6395Test* t, const LegacyRdtReportInput& in) {
    (void)t;
    const mp::LocalDateTime now = mp::LocalNow();
    std::string text;
    if (!LegacyRdtReportText(in, &text)) return 0;
    char name[48];
    std::snprintf(name, sizeof(name), "RDTResult_%.4d%.2d%.2d.txt", now.year, now.month, now.day);
    return WriteLegacySharedFile(mp::ProgramPath(std::string("\\Log file\\RDT\\") + name),
                                 text.data(), text.size());
}
