#include "legacy/legacy_lts.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "device/legacy_transport.h"
#include "legacy/legacy_files.h"
#include "legacy/legacy_id_table.h"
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

void StatusWithSerial(TY6395Test* t, const char* text) {
    t->SetPortStatus(text);
    LegacyShowSerialColumn(t);
}

// Every LF becomes CR LF, as the text-mode write does; the zero bytes are written as they are.
std::string TextMode(const char* data, size_t length) {
    std::string out;
    out.reserve(length + 8);
    for (size_t i = 0; i < length; ++i) {
        if (data[i] == '\n') out += '\r';
        out += data[i];
    }
    return out;
}

}  // namespace

int LegacyCheckSN(TY6395Test* t) {
    TY6395Job& j = t->Job;
    j.ErrorCode = 0x72;
    StatusWithSerial(t, "Check S/N");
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
    const std::string text = TextMode(buffer, sizeof(buffer));
    return WriteLegacySharedFile(mp::ProgramPath("\\Log file\\LTS\\" + name + "_lts.txt"),
                                 text.data(), text.size());
}

int LegacyCheckLTS(TY6395Test* t) {
    TY6395Job& j = t->Job;
    j.ErrorCode = 0x75;
    StatusWithSerial(t, "Check LTS");
    uint8_t reply[1024];
    if (!VendorRead(t, 0xF0, 0x20, 2, reply, sizeof(reply))) return 0;
    uint8_t lts[1024];
    if (!VendorRead(t, 0xF1, 0xBE, 0, lts, sizeof(lts))) return 0;
    const uint32_t runSeconds =
        uint32_t{lts[4]} | uint32_t{lts[5]} << 8 | uint32_t{lts[6]} << 16 | uint32_t{lts[7]} << 24;
    if (runSeconds == 0) {
        StatusWithSerial(t, "LTS not Exist!");
        return 0;
    }
    const int tag = std::memcmp(lts + 12, "LTS", 3) == 0;
    const int pass = lts[0] != 0;
    if (tag && pass) {
        StatusWithSerial(t, "LTS PASS!");
        j.ErrorCode = 0x76;
        StatusWithSerial(t, "SAVE LTS File");
        return LegacyWriteLTSReport(t, runSeconds, tag, pass);
    }
    LegacyWriteLTSReport(t, runSeconds, tag, pass);
    return 0;
}
