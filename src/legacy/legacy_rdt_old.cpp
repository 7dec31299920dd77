/*
 * Writes RDT summaries as CSV, checks an RDT result on the older reply layout and compares
 * firmware versions. LegacyCheckRDTOld decodes its own geometry, then borrows the table reader,
 * verdict, info file writer and report text of the newer check, passing the older sizes and a
 * fixed two-plane layout. The CSV header and row writers are a pair: both walk channel, then CE,
 * then plane, and must keep the same column order. Failures show as a return of 0, with ErrorCode
 * in the job giving the reason where a check sets one.
 */
#include "legacy/legacy_rdt_old.h"

#include <cstring>
#include <string>
#include <vector>

#include "device/legacy_transport.h"
#include "legacy/legacy_files.h"
#include "legacy/legacy_rdt.h"
#include "platform/paths.h"

namespace {

int Put(std::FILE* file, const char* text) { return std::fputs(text, file) >= 0 ? 1 : 0; }

// One field per channel (outer), CE and plane (inner), named by `format`.
int PutCellNames(std::FILE* file, const char* format, int channels, int ces, int planes) {
    // Only the last field's result is returned, and 1 when there are no cells. An earlier failed
    // write does not show.
    int last = 1;
    char field[64];
    for (int i = 0; i < channels; ++i)
        for (int j = 0; j < ces; ++j)
            for (int k = 0; k < planes; ++k) {
                // With 2 channels, 1 CE and 2 planes the order is CH0 CE0 P0, CH0 CE0 P1, CH1 CE0
                // P0, CH1 CE0 P1.
                std::snprintf(field, sizeof(field), format, i, j, k);
                last = Put(file, field);
            }
    return last;
}

int PutNumber(std::FILE* file, int value) {
    char field[16];
    std::snprintf(field, sizeof(field), "%d,", value);
    return Put(file, field);
}

int Read(TY6395Test* t, uint8_t cls, uint8_t sub, uint16_t block, uint8_t byte11, void* buffer,
         uint32_t length) {
    return LegacyVendorRead(t, cls, sub, block, 0, 0, byte11, buffer, length);
}

// What the RDT check takes from the older layout of the flash information reply.
struct OldGeometry {
    int ces = 1, channels = 1, blocks = 0, tableSectors = 0;
    uint16_t infoBlock = 0, systemBlock = 0;
};

OldGeometry OldGeometryOf(const uint8_t* r) {
    OldGeometry g;
    // Byte 4 packs both counts: 05h gives 1 << 1 = 2 CEs from bits 0 and 1, and 1 + 1 = 2 channels
    // from bits 2 to 4.
    g.ces = 1 << (r[4] & 3);
    g.channels = ((r[4] >> 2) & 7) + 1;
    // The lowest set bit decides, and bit 6 doubles it: 42h gives 8 * 2 = 16 sectors. With none of
    // bits 0 to 2 set the size stays 0.
    g.tableSectors = (r[11] & 1) ? 4 : (r[11] & 2) ? 8 : (r[11] & 4) ? 16 : 0;
    if (r[11] & 0x40) g.tableSectors *= 2;
    g.blocks = r[16] << 8 | r[17];
    g.infoBlock = static_cast<uint16_t>(r[560] << 8 | r[561]);
    g.systemBlock = static_cast<uint16_t>(r[564] << 8 | r[565]);
    return g;
}

}  // namespace

int LegacyWriteRDTCsvHeader(std::FILE* file, int channels, int ces, int planes) {
    int last = Put(file, "Model Name    ,Serial number       ,Error Code ,Original Bad Num1,");
    // Without CEs there are no cell columns, so the line ends after the four fixed names.
    if (ces != 0) {
        PutCellNames(file, "Original Bad CH%.1d CE%.1d P%.1d,", channels, ces, planes);
        Put(file, "Maximum Correctable ECC,");
        for (const char* format :
             {"ECC Bad TH1 CH%.1d CE%.1d P%.1d,", "ECC Bad TH2 CH%.1d CE%.1d P%.1d,",
              "ProgramFail Bad CH%.1d CE%.1d P%.1d,", "EraseFail Bad CH%.1d CE%.1d P%.1d,"})
            PutCellNames(file, format, channels, ces, planes);
    }
    last = Put(file, "\n");
    return last;
}

int LegacyWriteRDTCsvRow(TY6395Test* t, std::FILE* file, int channels, int ces, int planes,
                         const char* modelName, const char* serialNumber, int firstOriginalBad,
                         const int (*originalBad)[8][4], int maxEcc, const int* eccTH1,
                         const int* eccTH2, const int* programFail, const int* eraseFail) {
    char fixed[160];
    std::snprintf(fixed, sizeof(fixed), "%s,%s,0x%.2X,%d,", modelName, serialNumber,
                  t->Job.ErrorReason & 0xFF, firstOriginalBad);
    Put(file, fixed);
    if (channels != 0) {
        for (int i = 0; i < channels; ++i)
            for (int j = 0; j < ces; ++j)
                for (int k = 0; k < planes; ++k) {
                    // The array is indexed CE first although the columns run channel first. A 0 is
                    // written for a cell it cannot hold, which keeps the later columns in place.
                    const bool inside = originalBad && i < 8 && j < 8 && k < 4;
                    PutNumber(file, inside ? originalBad[j][i][k] : 0);
                }
        PutNumber(file, maxEcc & 0xFF);
        // This order has to match the header's last four groups. With 2 CEs and 2 planes, CH1 CE0
        // P1 is element (1 * 2 + 0) * 2 + 1 = 5.
        for (const int* counts : {eccTH1, eccTH2, programFail, eraseFail})
            for (int i = 0; i < channels; ++i)
                for (int j = 0; j < ces; ++j)
                    for (int k = 0; k < planes; ++k)
                        PutNumber(file, counts ? counts[(i * ces + j) * planes + k] : 0);
    }
    return Put(file, "\n");
}

// Sets no ErrorCode; the caller has chosen one beforehand. The result buffer must hold
// kLegacyOldResultBytes and the erase buffer kLegacyOldEraseCountBytes, as neither size is passed
// in.
int LegacyWriteRDTReportOld(TY6395Test* t, const uint8_t* result, const uint8_t* eraseCounts,
                            const uint8_t* originalBad, int ces, int channels, int blocks, int tag,
                            int pass) {
    std::string serial;
    if (!LegacyFileName(t->Job.SerialNumber, sizeof(t->Job.SerialNumber), &serial)) return 0;
    LegacyRdtReportInput in;
    in.result = result;
    in.resultBytes = kLegacyOldResultBytes;
    in.eraseCounts = eraseCounts;
    in.eraseCountEntries = kLegacyOldEraseCountBytes / 4;
    in.originalBad = originalBad;
    in.ces = ces;
    in.channels = channels;
    in.planes = 2;
    in.blocks = blocks;
    in.tag = tag;
    in.pass = pass;
    in.noPlane = true;
    std::string text;
    // The whole text is built before the file is opened, so refused records leave an earlier
    // report untouched.
    if (!LegacyRdtReportText(in, &text)) return 0;
    return WriteLegacySharedFile(mp::ProgramPath("\\Log file\\RDT\\" + serial + "_rdt.txt"),
                                 text.data(), text.size());
}

int LegacyCheckRDTOld(TY6395Test* t) {
    TY6395Job& j = t->Job;
    // Stands for every failed read below; no sub code is set to tell them apart.
    j.ErrorCode = 0x73;
    LegacyStatusWithSerial(t, "Check RDT");
    uint8_t reply[1024];
    if (!Read(t, 0xF0, 0x20, 0, 2, reply, sizeof(reply))) return 0;
    const OldGeometry g = OldGeometryOf(reply);
    uint8_t parameter[512];
    if (!Read(t, 0xF0, 0x04, 0, 1, parameter, sizeof(parameter))) return 0;
    const int first = parameter[128];
    // Modulo 256, as in the newer check; only the first n / 2 pages, the original half, are read
    // here.
    const int n = (parameter[129] - parameter[128]) & 0xFF;
    // An original half larger than the table is refused before anything is read.
    std::vector<uint8_t> original(kLegacyBadTableBytes, 0);
    if (!LegacyReadTablePages(t, g.infoBlock, 0x10, first, 0, n / 2, g.tableSectors, false,
                              original.data(), kLegacyBadTableBytes))
        return 0;
    std::vector<uint8_t> erase(kLegacyOldEraseCountBytes), result(kLegacyOldResultBytes);
    if (!Read(t, 0xF1, 0xBD, 0, 0, erase.data(), kLegacyOldEraseCountBytes) ||
        !Read(t, 0xF1, 0xBC, 0, 0, result.data(), kLegacyOldResultBytes))
        return 0;
    const LegacyRdtVerdict verdict = LegacyRdtVerdictOf(result.data());
    // Checked before the setting page is read and before anything is written, so a drive without a
    // result leaves no files.
    if (verdict.run == 0) {
        j.ErrorCode = 0x78;
        return 0;
    }
    const int tag = verdict.tag;
    std::vector<uint8_t> setting(2560);
    if (!Read(t, 0xF0, 0x0A, g.systemBlock, 5, setting.data(), 2560)) return 0;
    const int pass = verdict.Passes(setting.data());
    if (!LegacyWriteRDTInfoFiles(t, result.data(), erase.data(), original.data())) return 0;
    // Replaces the 7Ch that the info file writer sets even when it succeeds, and remains if the
    // report of a passed result fails.
    j.ErrorCode = 0x74;
    const auto report = [&] {
        return LegacyWriteRDTReportOld(t, result.data(), erase.data(), original.data(), g.ces,
                                       g.channels, g.blocks, tag, pass);
    };
    if (tag && pass) {
        LegacyStatusWithSerial(t, "RDT PASS!");
        LegacyStatusWithSerial(t, "SAVE RDT File");
        return report() ? 1 : 0;
    }
    // A failed result is reported as one, as the newer check does (its file was saved).
    j.ErrorCode = tag ? 0x7E : 0x78;
    // The return value is dropped, so a report that cannot be written does not hide the failed
    // result's code.
    report();
    return 0;
}

// Writes exactly five characters and no terminator, so out must not be used as a C string. At
// least five characters of v must be readable.
void LegacyExpectedFirmwareVersion(const char* v, char out[5]) {
    if (v[0] != 'S' && v[0] != 'T') {
        std::memcpy(out, v, 5);
        return;
    }
    out[0] = v[1];
    // The third character becomes two digits: '3' gives "03", so "S2301" turns into "20301", while
    // 'A' to 'C' give "10" to "12".
    if (v[2] >= '1' && v[2] <= '9') {
        out[1] = '0';
        out[2] = v[2];
    } else if (v[2] >= 'A' && v[2] <= 'C') {
        out[1] = '1';
        out[2] = static_cast<char>('0' + (v[2] - 'A'));
    } else {
        // Any other character, '0' included, leaves two zero bytes, which match only a revision
        // text with zeros in those places.
        out[1] = out[2] = 0;
    }
    out[3] = v[3];
    out[4] = v[4];
}

int LegacyCheckFirmwareVersion(TY6395Test* t) {
    t->Job.ErrorCode = 0x0D;
    char expected[5];
    LegacyExpectedFirmwareVersion(t->Job.FirmwareVersion, expected);
    // Compared as raw bytes, since the expected text has no terminator and may contain zeros.
    // ErrorCode stays 0Dh on a match as well, so the return value decides.
    return std::memcmp(expected, t->Job.FirmwareRevisionText + 8, 5) == 0 ? 1 : 0;
}
