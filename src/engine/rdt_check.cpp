/*
 * Reads the self-test result that a drive keeps and turns it into report files and a pass or fail
 * step result. Check_RDT gathers the flash information, CID page, result block and erase counts in
 * that order, because the flash information supplies the result size and the CID block number for
 * the later reads. It hands the buffers to ReportRDTResult, which has BuildRDTReport format the
 * text and stores it beside a raw copy, both named after the serial. WriteRdtReport is a separate
 * route from the same result layout to a text grouped by channel and CE.
 */
#include "engine/rdt_check.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

#include "device/drive_handle.h"
#include "device/flash_info.h"
#include "device/utilities.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/identity_steps.h"
#include "engine/port_log.h"
#include "engine/rdt_record.h"
#include "engine/result_codes.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"

namespace {

constexpr int kMaxListedBlocks = 16384;
constexpr uint8_t kCidReadMode = 0x11;
const std::string kDashes59(59, '-');
const std::string kDashes123(123, '-');

int Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
int Be16(const uint8_t* p) { return p[0] << 8 | p[1]; }

// The attribute lets the compiler check each call's arguments against its format: the format is
// parameter 2 and the values start at parameter 3.
void Appendf(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Appendf(std::string* out, const char* format, ...) {
    // Text beyond 255 characters is cut here, so one call is meant for one short line; longer or
    // fixed text is appended to the string directly.
    char line[256];
    va_list args;
    va_start(args, format);
    vsnprintf(line, sizeof line, format, args);
    va_end(args);
    out->append(line);
}

// Left-justified in a field of the width (longer text stays whole).
void Padded(std::string* out, const std::string& text, size_t width) {
    out->append(text);
    if (text.size() < width) out->append(width - text.size(), ' ');
}

std::string Decimal(int v) { return std::to_string(v); }

// Indexed by an entry's reason code, 0 to 6. Each text is padded to 18 characters so that the
// columns after it stay aligned.
const char* const kFailSources[] = {
    "ECC Fail          ", "Program Fail      ", "Erase Fail        ", "Early Retire      ",
    "0xFF Pattern      ", "Wrong Meta        ", "Early Read Disturb"};

// The multi-plane page the self test keeps its result in, in sectors; 0 when unknown.
int RdtResultSectors(const uint8_t* reply) {
    // The highest set bit of the low four wins, and the top three bits of byte 45 hold the
    // multiplier less one. With byte 43 at 0x04 and byte 45 at 0x20 the result is 32 * (1 + 1) =
    // 64 sectors, or 32768 bytes. With none of the four bits set the product is 0, which Check_RDT
    // takes as a reason to stop.
    const uint8_t code = reply[43];
    const int sectors = code & 8 ? 64 : code & 4 ? 32 : code & 2 ? 16 : code & 1 ? 8 : 0;
    return sectors * ((reply[45] >> 5) + 1);
}

}  // namespace

// Works on the buffers alone, without touching the drive or a file. cid is indexed up to byte 491,
// and eraseCounts must hold four bytes for each listed block. The verdict only picks the headline;
// it is not checked against the counts and thresholds printed below it.
std::string BuildRDTReport(const uint8_t* r, uint32_t resultBytes, const uint8_t* eraseCounts,
                           const uint8_t* cid, int listedBlocks, int verdict, int tlcStartBlock) {
    std::string t;
    t += verdict == 0 ? "RDT result ==> PASS!\r\n\r\n" : "RDT result ==> Fail!\r\n\r\n";
    t += "<< RDT Threshold Setting >>\r\n" + kDashes59 + "\r\n";
    Appendf(&t, "TLC ECC Error Bit Threshold : %d\r\n", cid[451]);
    Appendf(&t, "SLC ECC Error Bit Threshold : %d\r\n", cid[491]);
    Appendf(&t, "ECC Fail Count Threshold    : %d\r\n", cid[445]);
    Appendf(&t, "Program Fail Count Threshold: %d\r\n", cid[447]);
    Appendf(&t, "Erase Fail Count Threshold  : %d\r\n", cid[446]);
    Appendf(&t, "Total Fail Count Threshold  : %d\r\n", cid[459]);
    // 0xFF stands for no temperature limit, so it must not be printed as a number.
    if (cid[441] == 0xFF)
        t += "Temperature Threshold       : Don't Care\r\n";
    else
        Appendf(&t, "Temperature Threshold       : %d\r\n", cid[441]);

    const int32_t runTenths = static_cast<int32_t>(rdt::Le32(r + rdt::kRunTenths));
    const int ecc = Le16(r + rdt::kEccFailCount), program = Le16(r + rdt::kProgramFailCount),
              erase = Le16(r + rdt::kEraseFailCount);
    t += "\r\n<< RDT Result >>\r\n" + kDashes59 + "\r\n";
    // The run time is stored in tenths of a second and the division drops the remainder: 12345
    // prints as 1234 seconds.
    Appendf(&t, "Total Run Time is %d seconds.\r\n", runTenths / 10);
    Appendf(&t, "ECC Fail Counts are %d.\r\n", ecc);
    Appendf(&t, "Program Fail Counts are %d.\r\n", program);
    Appendf(&t, "Erase Fail Counts are %d.\r\n", erase);
    Appendf(&t, "Total Fail Counts are %d.\r\n", Le16(r + rdt::kTotalFailCount));
    Appendf(&t, "Hgihest Temperature is %d.\r\n", r[rdt::kHighestTemperature]);
    Appendf(&t, "TLC Start Block is %d\r\n", tlcStartBlock);

    // Only the entries that lie inside the result block are read.
    const int entries = rdt::EntriesInside(r, resultBytes);
    int counts[4][8] = {};
    for (int i = 0; i < entries; ++i) {
        const uint8_t* f = rdt::Entry(r, i);
        const int ch = f[rdt::kEntryChannel], ce = f[rdt::kEntryCe];
        // The check keeps the index inside the 4 by 8 table. An entry with a larger channel or CE
        // is left out of these totals but still appears in the list below.
        if (ch <= 3 && ce <= 7) ++counts[ch][ce];
    }
    t += "\r\n<< Total Bad Count of each CH/CE >>\r\n" + kDashes59 + "\r\n";
    t += "       CE0    CE1    CE2    CE3    CE4    CE5    CE6    CE7\r\n";
    for (int ch = 0; ch < 4; ++ch) {
        const int* c = counts[ch];
        Appendf(&t, "CH%d    %.3d    %.3d    %.3d    %.3d    %.3d    %.3d    %.3d    %.3d\r\n", ch,
                c[0], c[1], c[2], c[3], c[4], c[5], c[6], c[7]);
    }

    t += "\r\n<< Bad Block information >>\r\n" + kDashes123 + "\r\n";
    t += "                                   Block       Page      Fail Source        ECC Fail "
         "Bits    Channel       CE       Plane\r\n";
    for (int i = 0; i < entries; ++i) {
        const uint8_t* f = rdt::Entry(r, i);
        const int block = Le16(f + rdt::kEntryBlock);
        const char* region = block < tlcStartBlock ? "(SLC Region)" : "(TLC Region)";
        std::string label = region;
        // An entry's kind follows from its position alone, since ECC, program and erase failures
        // are stored in that order. With 2 ECC and 1 program failures, entries 0 and 1 become ECC
        // Fail 1 and 2, entry 2 Program Fail 1 and entry 3 Erase Fail 1.
        if (i < ecc)
            label += "ECC Fail " + Decimal(i + 1);
        else if (i < ecc + program)
            label += "Program Fail " + Decimal(i - ecc + 1);
        else
            label += "Erase Fail " + Decimal(i - ecc - program + 1);
        Padded(&t, label, 37);
        Padded(&t, Decimal(block), 10);
        // Erase failures show NA in place of a page number.
        Padded(&t, i >= ecc + program ? "NA" : Decimal(Le16(f + rdt::kEntryPage)), 10);
        const int reason = f[rdt::kEntryReason];
        if (reason <= 6)
            t += kFailSources[reason];
        else
            Appendf(&t, "Unknown Fail Source: %X", reason);
        t += "   ";
        Padded(&t, Decimal(f[rdt::kEntryEccBits]), 19);
        Appendf(&t, "%d          %d          %d\r\n", f[rdt::kEntryChannel], f[rdt::kEntryCe],
                f[rdt::kEntryPlane]);
    }

    t += "\r\n=============================Erase Counts Info===================================="
         "\r\n";
    t += "Block       Erase Count\r\n";
    // The cap bounds the read of eraseCounts to 4 * 16384 = 65536 bytes, whatever block count the
    // drive reports.
    const int blocks = std::min(listedBlocks, kMaxListedBlocks);
    for (int b = 0; b < blocks; ++b) {
        const uint32_t count = rdt::Le32(eraseCounts + 4 * b);
        Appendf(&t, "%05d           %d\r\n", b, static_cast<int>(count));
    }
    return t;
}

std::string RdtFileSerial(const char* serial20) {
    // The field may fill all 20 characters without a terminator, so the length is bounded here.
    std::string s(serial20, strnlen(serial20, 20));
    // Without a blank, find gives npos and substr keeps the whole text.
    s = s.substr(0, s.find(' '));
    for (char& c : s) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters; the cast prevents that. Separators and control characters become underscores
        // so that the serial stays one file name: "AB/12 X" gives "AB_12".
        const unsigned char u = static_cast<unsigned char>(c);
        if (u < 0x20 || u == 0x7F || c == '/' || c == '\\' || c == ':') c = '_';
    }
    return s;
}

int ReportRDTResult(TYXTest* e, const uint8_t* result, uint32_t resultBytes,
                    const uint8_t* eraseCounts, const uint8_t* cidPage, int listedBlocks,
                    int verdict, int tlcStartBlock) {
    const std::string text = BuildRDTReport(result, resultBytes, eraseCounts, cidPage, listedBlocks,
                                            verdict, tlcStartBlock);
    // An unreadable ID table leaves sub code 171 and an empty serial.
    char idSerial[21] = {};
    ReadIDTableSerial(e, idSerial);
    const std::string serial = RdtFileSerial(idSerial);
    const std::string folder = mp::NativePath(std::string(e->toolFolder) + "\\RDT File");
    if (!mp::MakeFolders(folder)) return 0;
    if (!mp::WriteFileBytes(folder + "/" + serial + ".txt", text.data(), text.size())) return 0;
    // The binary file has a fixed size: a shorter result is followed by zeros and a longer one is
    // cut.
    std::vector<uint8_t> binary(kRdtBinaryFileBytes, 0);
    std::memcpy(binary.data(), result, std::min<size_t>(resultBytes, kRdtBinaryFileBytes));
    return mp::WriteFileBytes(folder + "/" + serial + "_RDT.bin", binary.data(), binary.size()) ? 1
                                                                                                : 0;
}

int WriteRdtReport(const void*, const uint8_t* r, uint32_t resultBytes, uint8_t channelMask,
                   uint8_t ceMask, int planeCount, const char* serial) {
    const std::string folder = mp::ProgramPath("\\RDT File");
    const std::string path = folder + "/" + RdtFileSerial(serial) + ".rdt";
    // Must come before the entry count is worked out, because the unsigned subtraction there would
    // wrap for a shorter buffer.
    if (resultBytes < static_cast<uint32_t>(rdt::kFirstEntry)) return 0;
    // The entries come ECC, program, erase; only those inside the result are read.
    const int counts[3] = {Le16(r + rdt::kEccFailCount), Le16(r + rdt::kProgramFailCount),
                           Le16(r + rdt::kEraseFailCount)};
    const int inside = static_cast<int>((resultBytes - rdt::kFirstEntry) / rdt::kEntryBytes);
    struct Kind {
        const char* label;
        int first, count;
        const char* end;
    };
    // Each kind gets only the room its predecessors leave. With 10 entries inside and stored
    // counts of 8, 5 and 4, the three become 8, 2 and 0, so no index passes the end of the result.
    const int ecc = std::min(counts[0], inside);
    const int program = std::min(counts[1], inside - ecc);
    const int erase = std::min(counts[2], inside - ecc - program);
    // The file lists erase failures first, the reverse of the stored order, so each kind carries
    // the index of its first entry.
    const Kind kinds[3] = {{"EFText=", ecc + program, erase, "\r\n"},
                           {"PFText=", ecc, program, "\r\n"},
                           {"ECCText=", 0, ecc, "\r\n\r\n"}};
    std::string t;
    for (int ch = 0; ch < 4; ++ch) {
        if (!(channelMask >> ch & 1)) continue;
        for (int ce = 0; ce < 8; ++ce) {
            // The same CE mask applies to every channel: channelMask 0x03 with ceMask 0x01 gives
            // sections for CH 0 and CH 1, each with CE 0.
            if (!(ceMask >> ce & 1)) continue;
            auto onDie = [&](int i) {
                const uint8_t* f = rdt::Entry(r, i);
                return f[rdt::kEntryChannel] == ch && f[rdt::kEntryCe] == ce;
            };
            int laterBad = 0;
            // Counts this die's entries of all three kinds without the limit of 256 used below, so
            // Laterbad can exceed the number of blocks listed.
            for (int i = 0; i < ecc + program + erase; ++i) laterBad += onDie(i);
            Appendf(&t, "CH=%d\r\nCE=%d\r\nFactorybad=0\r\nFBText=\r\nLaterbad=%d\r\n", ch, ce,
                    laterBad);
            for (const Kind& k : kinds) {
                t += k.label;
                int listed = 0;
                for (int i = k.first; i < k.first + k.count && listed < 256; ++i) {
                    if (!onDie(i)) continue;
                    const uint8_t* f = rdt::Entry(r, i);
                    // Block and plane are merged into one number: with 2 planes, block 100 on
                    // plane 1 is written as 201.
                    Appendf(&t, "%04d, ",
                            planeCount * Le16(f + rdt::kEntryBlock) + f[rdt::kEntryPlane]);
                    ++listed;
                }
                t += k.end;
            }
        }
    }
    if (!mp::MakeFolders(folder) || !mp::WriteFileBytes(path, t.data(), t.size())) {
        mp::ShowMessage("It can't create RDT file!!", "ERROR");
        return 0;
    }
    return 1;
}

int Check_RDT(TYXTest* e) {
    BeginStep(e, "Check RDT");
    TransportStatus st = {};
    const DriveHandle drive = e->setting.drive;
    const uint8_t type = e->transportType;
    FlashInfoReply reply = {};
    if (!ReadFlashID(&st, drive, reply.bytes, kFlashInfoReplySize, type)) {
        FailStep(e, SUB_READ_FLASH_ID, st);
        return 0;
    }
    const uint32_t resultBytes = static_cast<uint32_t>(RdtResultSectors(reply.bytes)) * 512u;
    // Only this firmware mode goes on to the result; any other ends the step before the CID page
    // is read.
    if (reply.FirmwareMode() != FW_MODE_ISP_ALT) {
        e->subCode = SUB_RDT_NOT_SELFTEST_FW;
        return 0;
    }
    if (resultBytes == 0) return 0;

    std::vector<uint8_t> cid(kRdtCidPageBytes, 0);
    // The status is cleared before each command, so FailStep is given nothing left over from an
    // earlier one.
    st = {};
    if (!ReadISPBlock(&st, drive, static_cast<uint16_t>(Be16(reply.bytes + 564)), 0, 0,
                      kCidReadMode, cid.data(), kRdtCidPageBytes, type)) {
        FailStep(e, SUB_READ_SYSTEM_BLOCK_PAGE, st);
        return 0;
    }
    uint8_t parameter[512] = {};
    st = {};
    if (!ReadParameter(&st, drive, parameter, type)) {
        FailStep(e, SUB_READ_PARAM, st);
        return 0;
    }
    WritePortLogf(e->logFile, "[Check_RDT]: Start to Read RDT Result [0xBC] \r\n");
    std::vector<uint8_t> result(resultBytes, 0);
    st = {};
    if (!ReadRDTResult(&st, drive, result.data(), resultBytes, type)) {
        FailStep(e, SUB_READ_RDT_RESULT, st);
        return 0;
    }
    // The buffer counts as a result only if its first four bytes are not all zero and bytes 12 to
    // 14 spell RDT. The size check above guarantees at least 4096 bytes, so these indexes are in
    // range.
    const bool runTime = result[0] | result[1] | result[2] | result[3];
    if (!runTime || std::memcmp(&result[12], "RDT", 3) != 0) {
        e->subCode = SUB_NO_RDT_INFO;
        return 0;
    }
    const int verdict = result[15];
    // A failed self test does not end the step here: the erase counts are still read and the
    // report still written, and the return value at the end carries the failure.
    if (verdict != 0) e->subCode = SUB_RDT_RESULT;
    std::vector<uint8_t> eraseCounts(kRdtEraseCountBytes, 0);
    st = {};
    if (!ReadRDTEraseCount(&st, drive, eraseCounts.data(), kRdtEraseCountBytes, type)) {
        FailStep(e, SUB_READ_ERASE_COUNT, st);
        return 0;
    }
    // The return value is not used, so a report that cannot be written does not change the step's
    // result.
    ReportRDTResult(e, result.data(), resultBytes, eraseCounts.data(), cid.data(),
                    Be16(reply.bytes + 16), verdict, Be16(reply.bytes + 636));
    return verdict == 0 ? 1 : 0;
}
