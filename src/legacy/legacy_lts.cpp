#include "legacy/legacy_lts.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "device/legacy_transport.h"
#include "legacy/legacy_files.h"
#include "legacy/legacy_id_table.h"
#include "legacy/legacy_rdt.h"
#include "platform/paths.h"

namespace {

// A vendor read of class F0h (F1h for the LTS record) with byte 11 set, into a buffer of
// `length` bytes.
int VendorRead(TY6395Test* t, uint8_t cls, uint8_t sub, uint8_t byte11, void* buffer,
               uint32_t length) {
    uint8_t block[16] = {cls, sub};
    block[11] = byte11;
    std::memset(buffer, 0, length);
    return SCSICommandRead(t, block, buffer, length);
}

}  // namespace

int LegacyCheckSN(TY6395Test* t) {
    TY6395Job& j = t->Job;
    j.ErrorCode = 0x72;
    LegacyStatusWithSerial(t, "Check S/N");
    uint8_t identify[512];
    if (!t->ReadIdentifyPage(identify)) return 0;
    const char* serial = j.SerialNumber;
    const size_t length = strnlen(serial, sizeof(j.SerialNumber));
    // Characters k and k + 1 lie swapped in the page; the terminator matches anything.
    for (size_t k = 0; k < length && 21 + k < 40; k += 2) {
        const uint8_t second = static_cast<uint8_t>(k + 1 < length ? serial[k + 1] : 0);
        const uint8_t first = static_cast<uint8_t>(serial[k]);
        if (second != 0 && identify[20 + k] != second) return 0;
        if (identify[21 + k] != first) return 0;
    }
    return 1;
}

int LegacyWriteLTSReport(TY6395Test* t, uint32_t runSeconds, int tag, int pass) {
    char buffer[kLegacyLtsReportBytes] = {};
    const char* verdict = !tag   ? "LTS Info is not exist !\n"
                          : pass ? "LTS result ==> PASS!\n"
                                 : "LTS result ==> Fail!\n";
    std::snprintf(buffer, sizeof(buffer), "%sTotal Run Time is %d seconds.\n", verdict,
                  static_cast<int>(runSeconds));
    std::string name;
    if (!LegacyFileName(t->Job.SerialNumber, sizeof(t->Job.SerialNumber), &name)) return 0;
    const std::string text = LegacyTextMode(buffer, sizeof(buffer));
    return WriteLegacySharedFile(mp::ProgramPath("\\Log file\\LTS\\" + name + "_lts.txt"),
                                 text.data(), text.size());
}

int LegacyCheckLTS(TY6395Test* t) {
    TY6395Job& j = t->Job;
    j.ErrorCode = 0x75;
    LegacyStatusWithSerial(t, "Check LTS");
    uint8_t reply[1024];
    if (!VendorRead(t, 0xF0, 0x20, 2, reply, sizeof(reply))) return 0;
    uint8_t lts[1024];
    if (!VendorRead(t, 0xF1, 0xBE, 0, lts, sizeof(lts))) return 0;
    const uint32_t runSeconds =
        uint32_t{lts[4]} | uint32_t{lts[5]} << 8 | uint32_t{lts[6]} << 16 | uint32_t{lts[7]} << 24;
    if (runSeconds == 0) {
        LegacyStatusWithSerial(t, "LTS not Exist!");
        return 0;
    }
    const int tag = std::memcmp(lts + 12, "LTS", 3) == 0;
    const int pass = lts[0] != 0;
    if (tag && pass) {
        LegacyStatusWithSerial(t, "LTS PASS!");
        j.ErrorCode = 0x76;
        LegacyStatusWithSerial(t, "SAVE LTS File");
        return LegacyWriteLTSReport(t, runSeconds, tag, pass);
    }
    LegacyWriteLTSReport(t, runSeconds, tag, pass);
    return 0;
}

namespace {

// The copy of the original half of the table area; the older reply layout differs in the flag
// bits it needs, the page length and the read bytes.
int CopyOriginalBad(TY6395Test* t, bool olderLayout) {
    uint8_t reply[1024];
    if (!VendorRead(t, 0xF0, 0x20, 2, reply, sizeof(reply))) return 0;
    if (olderLayout ? (reply[9] & 3) != 3 : (reply[9] & 3) == 0) return 0;
    const LegacyRdtGeometry g = LegacyRdtGeometryOf(reply);
    int sectors = g.resultSectors();
    if (olderLayout) sectors = 2 * reply[41] * ((reply[11] & 0x40) ? 2 : 1);
    if (sectors == 0) return 0;
    uint8_t cdb[16] = {0xF0, 0x0A, static_cast<uint8_t>(g.infoBlock >> 8),
                       static_cast<uint8_t>(g.infoBlock)};
    if (!olderLayout) {
        cdb[4] = 1;
        cdb[8] = 0x11;
    }
    cdb[11] = 2;
    uint8_t info[1024] = {};
    if (!SCSICommandRead(t, cdb, info, sizeof(info))) return 0;
    const int first = info[128];
    const int n = (info[129] - info[128]) & 0xFF;
    std::vector<uint8_t> table(kLegacyOriginalBadBytes, 0);
    if (!LegacyReadTablePages(t, g.infoBlock, olderLayout ? 0x10 : 0x11, first, 0, n / 2, sectors,
                              false, table.data(), kLegacyOriginalBadBytes))
        return 0;
    std::string name;
    if (!LegacyFileName(t->Job.SerialNumber, sizeof(t->Job.SerialNumber), &name)) return 0;
    return WriteLegacySharedFile(mp::ProgramPath("\\Log file\\ORIBAD\\" + name + "_OriBad.bad"),
                                 table.data(), table.size());
}

}  // namespace

int LegacySaveOriginalBad(TY6395Test* t) {
    t->Job.ErrorCode = 0x7B;
    t->SetPortStatus("Save Original Bad.");
    return CopyOriginalBad(t, false);
}

int LegacyDumpOriginalBadFile(TY6395Test* t) {
    t->Job.ErrorCode = 0x7B;
    return CopyOriginalBad(t, true);
}
