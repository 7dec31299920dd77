/*
 * Carries a drive's identity (serial number, model, vendor text, firmware version, WWN) between
 * the job record, the ISP image in memory and the drive's IDENTIFY page. KeepIDTable reads it from
 * the drive into job and image, WriteIDTable builds it from the job into the image, and
 * CheckIDTable compares the drive's page with the job. Writing and checking share LegacyBuildWWN,
 * so both derive the WWN by the same rules. Page texts and WWN have the bytes of each pair
 * exchanged, which the helpers apply or undo. Failing steps return 0 and leave their codes in
 * Job.ErrorCode and Job.ItemCode.
 */
#include "legacy/legacy_id_table.h"

#include <cstdio>
#include <cstring>
#include <mutex>
#include <vector>

#include "device/legacy_transport.h"
#include "device/run_globals.h"
#include "device/serial_rules.h"
#include "legacy/legacy_cid.h"
#include "legacy/legacy_files.h"
#include "legacy/legacy_isp_update.h"
#include "legacy/legacy_tables.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/ui_bridge.h"

namespace {

constexpr int kIspIdentifyEnd = kLegacyIspIdentifyOffset + kLegacyIdPageSize;
constexpr int kIdentityBlockBegin = 176;
constexpr int kIdentityBlockEnd = 384;
constexpr int kWwnFailRecord = 30;  // "\r\n", the serial and zero bytes

// Anything that is not a hexadecimal digit counts as 0, so a caller that must refuse such a
// character has to test it first, as PrefixDigits does.
int HexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return 0;
}

// Character i of a text field read no further than its text (0 past it).
char At(const char* field, size_t size, int i) {
    // A negative i is expected: a 5-character serial number read from length - 9 starts at -4, and
    // the missing characters become zero digits.
    return i >= 0 && static_cast<size_t>(i) < strnlen(field, size) ? field[i] : '\0';
}

// Digits w0..w15 into IDENTIFY byte order: each word little-endian.
void PackWwn(const int* w, uint8_t* out) {
    // Digits 5, 0, 0, A become the bytes 0A 50. The masks matter because unchecked serial
    // characters can give values outside 0 to 15.
    for (int k = 0; k < 4; ++k) {
        out[2 * k] = static_cast<uint8_t>((w[4 * k + 2] & 15) << 4 | (w[4 * k + 3] & 15));
        out[2 * k + 1] = static_cast<uint8_t>((w[4 * k] & 15) << 4 | (w[4 * k + 1] & 15));
    }
}

void BytesToDigits(const uint8_t* bytes8, int* w) {
    for (int i = 0; i < 8; ++i) {
        w[2 * i] = bytes8[i] >> 4;
        w[2 * i + 1] = bytes8[i] & 15;
    }
}

// w0..w6 from the rule's prefix setting (or from the WWN head while the company identifier is
// switched on). 0 when the prefix is not configured.
int PrefixDigits(const char* prefix7, int* w) {
    char head[8] = {};
    if (g_UseWWNCompanyId) {
        // The leading 5 and six characters make the seven digits; a shorter company identifier
        // fails the length test below.
        snprintf(head, sizeof(head), "5%.6s", g_WWNCompanyIdText);
        prefix7 = head;
    }
    if (strlen(prefix7) != 7) return 0;
    for (int i = 0; i < 7; ++i) {
        const char c = prefix7[i];
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return 0;
        w[i] = HexValue(c);
    }
    return 1;
}

// The bound is needed because KeepIDTable ends its texts with a blank, so a field may hold no
// terminator.
std::string FieldText(const char* field, size_t size) {
    return std::string(field, strnlen(field, size));
}

// A text in ATA byte order: width bytes, padded with pad, every pair exchanged.
void PutAtaText(uint8_t* out, const char* text, size_t textSize, int width, uint8_t pad) {
    // Text longer than width is cut. "AB1" in a width of 4 with blank padding is stored as "BA 1".
    std::vector<uint8_t> f(width, pad);
    memcpy(f.data(), text, std::min<size_t>(strnlen(text, textSize), width));
    for (int i = 0; i + 1 < width; i += 2) std::swap(f[i], f[i + 1]);
    memcpy(out, f.data(), width);
}

// The eight firmware characters: the version with its terminator in a blank buffer, zero bytes
// as blanks.
void FirmwareChars(const char* version, size_t size, char* out8) {
    char b[9];
    memset(b, ' ', sizeof(b));
    // Eight characters at most leave room for the terminator in b, which the last loop turns into
    // a blank. out8 itself gets no terminator.
    const size_t n = std::min<size_t>(strnlen(version, size), 8);
    memcpy(b, version, n);
    b[n] = '\0';
    for (int i = 0; i < 8; ++i) out8[i] = b[i] ? b[i] : ' ';
}

// IDENTIFY text compared pairwise with the job's text: byte at + i holds text[i + 1] and
// at + i + 1 holds text[i]; an expected zero byte matches anything.
bool TextMatches(const uint8_t* page, int at, const char* text, size_t size, int width) {
    // Only the job's own characters are compared: drive text that goes on past them still matches,
    // and an empty job text matches any page.
    const int n = std::min<int>(static_cast<int>(strnlen(text, size)), width);
    for (int i = 0; i < n; i += 2) {
        const char second = i + 1 < static_cast<int>(size) ? text[i + 1] : '\0';
        if (second && page[at + i] != static_cast<uint8_t>(second)) return false;
        if (text[i] && page[at + i + 1] != static_cast<uint8_t>(text[i])) return false;
    }
    return true;
}

void ShowSerialColumn(TY6395Test* t) {
    const int column = g_ListColumnIndex[COL_SERIAL];
    if (column > 0 && t->Job.PortList)
        t->Job.PortList->SetCellText(t->Job.RowIndex, column,
                                     FieldText(t->Job.SerialNumber, sizeof(t->Job.SerialNumber)));
}

// Sets no code itself; KeepIDTable and CheckIDTable both put 0xB8 into ItemCode when it returns 0.
int ReadIdTable(TY6395Test* t, uint8_t* page512) {
    const uint8_t block[16] = {0xF0, 0x3F, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1};
    return SCSICommandRead(t, block, page512, kLegacyIdPageSize);
}

// Must hold before the IDENTIFY page is copied into or out of the image, because those copies do
// no bounds check of their own.
bool HoldsIdentifyPage(const TY6395Job& j) {
    return j.ISPImage && j.ISPImageSize >= kIspIdentifyEnd;
}

void ReportPrefixMissing(const char* step, const std::string& key) {
    mp::DebugOutput(std::string(step) + ": [WWNRULE] " + key +
                    " of RAR_UD\\Setting.set is missing or not 7 hexadecimal digits");
}

}  // namespace

LegacyWwnDate LegacyWwnDateNow() {
    // The division drops the remainder: yearDay 10 with weekday 3 gives 14 / 7 = 2, yearDay 2 with
    // weekday 4 gives 5 / 7 = 0. The number goes up when weekday wraps, so the first days of a
    // year can be week 0.
    const mp::LocalDateTime now = mp::LocalNow();
    return {(now.yearDay + 7 - now.weekday) / 7, now.year};
}

// Writes two bytes at out. Any mode other than 0 and 1 is treated as the third one.
void LegacyGeneralConfig(int mode, uint8_t* out) {
    out[0] = mode == 0 ? 0x40 : mode == 1 ? 0x4A : 0x8A;
    out[1] = mode == 0 ? 0x00 : mode == 1 ? 0x04 : 0x84;
}

// The first rule switched on wins, in the order of the branches. The four prefix rules put seven
// configured digits in w[0] to w[6] and fill w[7] to w[15] from the serial number or date; the
// others supply all sixteen digits. out is written only for kBuilt, and key only for
// kPrefixMissing.
LegacyWwnResult LegacyBuildWWN(const TY6395Job& j, const LegacyWwnDate& date, bool withBytes,
                               bool checkDigits, uint8_t* out, std::string* key) {
    const char* s = j.SerialNumber;
    const size_t size = sizeof(j.SerialNumber);
    const int length = static_cast<int>(strnlen(s, size));
    int w[16] = {};
    WwnRuleSettings settings;
    auto prefix = [&](const char* name, const char* value) {
        if (PrefixDigits(value, w)) return true;
        // While the company identifier is on, PrefixDigits ignores the rule's own setting, so the
        // message must name the identifier instead.
        if (key) *key = g_UseWWNCompanyId ? "WWNCompanyId" : name;
        return false;
    };
    if (j.WWNRuleSerial9 || j.WWNRuleSerialDigits || j.WWNRuleDate || j.WWNRuleSerialTail)
        LoadWwnRuleSettings(&settings);
    if (j.WWNRuleSerial9) {
        if (!prefix("WWNPrefixSerial9", settings.prefixSerial9))
            return LegacyWwnResult::kPrefixMissing;
        // Takes the last nine characters: positions 11 to 19 of a 20-character serial number.
        for (int k = 0; k < 9; ++k) w[7 + k] = HexValue(At(s, size, length - 9 + k));
    } else if (j.WWNRuleSerialDigits) {
        if (!prefix("WWNPrefixSerialDigits", settings.prefixSerialDigits))
            return LegacyWwnResult::kPrefixMissing;
        static const int kPositions[9] = {3, 4, 6, 14, 15, 16, 17, 18, 19};
        for (int k = 0; k < 9; ++k) {
            const char c = At(s, size, kPositions[k]);
            // WriteIDTable asks for this test, CheckIDTable does not. Without it a letter passes
            // and PackWwn keeps its low four bits: 'A' gives 17, stored as 1. A serial number too
            // short for position 19 is refused here as well.
            if (checkDigits && (c < '0' || c > '9')) return LegacyWwnResult::kBadSerial;
            w[7 + k] = c - '0';
        }
    } else if (j.WWNRuleDate) {
        if (!prefix("WWNPrefixSerialDigits", settings.prefixSerialDigits))
            return LegacyWwnResult::kPrefixMissing;
        // Week 37 of 2024 gives the digits 3, 7, 4, followed by the fixed 2 and 9 and the serial
        // characters at 16 to 19.
        w[7] = date.week / 10 % 10;
        w[8] = date.week % 10;
        w[9] = date.year % 10;
        w[10] = 2;
        w[11] = 9;
        for (int k = 0; k < 4; ++k) w[12 + k] = HexValue(At(s, size, 16 + k));
    } else if (j.WWNRuleSerialTail) {
        if (!prefix("WWNPrefixSerialTail", settings.prefixSerialTail))
            return LegacyWwnResult::kPrefixMissing;
        const int d = j.WWNSerialDigits;
        for (int k = 0; k < d; ++k) {
            // Right-aligns the last d serial characters at digit 15. With d = 4 and SerialLength =
            // 20, characters 16 to 19 go to digits 12 to 15 and digits 7 to 11 stay 0. With d = 11
            // the first two would land on digits 5 and 6; they are dropped to keep the prefix.
            const int digit = 15 - (d - 1 - k);
            if (digit >= 7) w[digit] = HexValue(At(s, size, j.SerialLength - d + k));
        }
    } else if (j.WWNFromText) {
        for (int k = 0; k < 16; ++k) w[k] = HexValue(static_cast<char>(j.IdTableBytes[k]));
    } else if (withBytes && j.WWNFromBytes) {
        BytesToDigits(j.WWNBytes, w);
    } else {
        return LegacyWwnResult::kNone;
    }
    PackWwn(w, out);
    return LegacyWwnResult::kBuilt;
}

// Takes the serial number from the block read first and the other texts and the WWN from the
// IDENTIFY page read second. If the second read fails, the image's identity block and the job's
// serial number have already been replaced.
int TY6395Test::KeepIDTable() {
    Job.ErrorCode = 0x7A;
    Job.ItemCode = 0;
    if (!HoldsIdentifyPage(Job)) {
        mp::DebugOutput("Keep ID Table: no ISP image that holds an IDENTIFY page");
        return 0;
    }
    std::vector<uint8_t> cid(5 * 512);
    uint8_t block[16] = {0xF0, 0x0A, Job.SystemBlockAddr[0], Job.SystemBlockAddr[2]};
    block[8] = 1;
    block[11] = 5;
    if (!SCSICommandRead(this, block, cid.data(), static_cast<uint32_t>(cid.size()))) {
        Job.ItemCode = 0xB6;
        return 0;
    }
    // Source and target use the same offsets, 176 to 383; the image's other bytes stay as they
    // are.
    memcpy(Job.ISPImage + kIdentityBlockBegin, cid.data() + kIdentityBlockBegin,
           kIdentityBlockEnd - kIdentityBlockBegin);
    // The texts are taken whole with one trailing blank; later steps read them only within
    // their fields.
    auto unswap = [](const uint8_t* from, int n, char* to) {
        LegacyAtaText(from, n, to);
        // Writes one byte beyond the text, so a target field needs n + 1 bytes, such as 21 for the
        // serial number.
        to[n] = ' ';
    };
    unswap(cid.data() + kLegacyIspSerialOffset, 20, Job.SerialNumber);
    SetPortStatus("Keep ID Table");
    ShowSerialColumn(this);

    uint8_t page[kLegacyIdPageSize];
    if (!ReadIdTable(this, page)) {
        Job.ItemCode = 0xB8;
        return 0;
    }
    memcpy(Job.ISPImage + kLegacyIspIdentifyOffset, page, sizeof(page));
    unswap(page + kLegacyIdModelOffset, 40, Job.ModelName);
    unswap(page + kLegacyIdVendorOffset, 62, Job.VendorSpecific);
    unswap(page + kLegacyIdFirmwareOffset, 8, Job.FirmwareVersion);
    for (int i = 0; i < 8; i += 2) {
        // Page bytes 0A 50 become 50 0A, the reading order that BytesToDigits expects when
        // WWNBytes are packed again.
        Job.WWNBytes[i] = page[kLegacyIdWwnOffset + i + 1];
        Job.WWNBytes[i + 1] = page[kLegacyIdWwnOffset + i];
    }
    return 1;
}

// Changes the image in memory and sends no read or write command itself. The page starts as a copy
// of the image's page, so bytes not set here survive, and a refused WWN returns before the image
// is touched.
int TY6395Test::WriteIDTable() {
    Job.ErrorCode = 0x70;
    Job.ItemCode = 0;
    SetPortStatus("Write ID Table");
    ShowSerialColumn(this);
    if (!HoldsIdentifyPage(Job)) {
        mp::DebugOutput("Write ID Table: no ISP image that holds an IDENTIFY page");
        return 0;
    }
    uint8_t page[kLegacyIdPageSize];
    memcpy(page, Job.ISPImage + kLegacyIspIdentifyOffset, sizeof(page));

    const LegacyWwnDate date = LegacyWwnDateNow();
    uint8_t wwn[8];
    std::string key;
    // A failing prefix rule returns with 0x7D; once the WWN is settled the code goes back to 0x70.
    if (Job.WWNRuleSerial9 || Job.WWNRuleSerialDigits || Job.WWNRuleDate || Job.WWNRuleSerialTail)
        Job.ErrorCode = 0x7D;
    switch (LegacyBuildWWN(Job, date, true, true, wwn, &key)) {
        case LegacyWwnResult::kBadSerial:
            Job.ItemCode = 0x29;
            LogWWNFailSerial(Job.SerialNumber);
            return 0;
        case LegacyWwnResult::kPrefixMissing:
            Job.ItemCode = 0x29;
            ReportPrefixMissing("Write ID Table", key);
            return 0;
        case LegacyWwnResult::kBuilt:
            memcpy(page + kLegacyIdWwnOffset, wwn, sizeof(wwn));
            break;
        case LegacyWwnResult::kNone:
            if (Job.WWN16FromBytes)
                for (int i = 0; i < 16; ++i) {
                    // i ^ 1 exchanges neighbours: byte 0 comes from 1 and byte 1 from 0. This form
                    // fills sixteen bytes of the page, where a built WWN fills eight.
                    const uint8_t b = Job.IdTableBytes[i ^ 1];
                    page[kLegacyIdWwnOffset + i] = b ? b : ' ';
                }
            break;
    }
    if (Job.WWNRuleDate) {
        // CheckIDTable builds its WWN from this stored date, so a week or year that changes
        // between the two steps causes no mismatch.
        Job.WWNDateWeek = date.week;
        Job.WWNDateYear = date.year;
    }
    Job.ErrorCode = 0x70;

    auto blanked = [](const char* text, size_t size, int n, char* out) {
        // Zero bytes become blanks one by one, so text behind a zero byte is kept, whereas
        // PutAtaText stops at the first zero.
        for (int i = 0; i < n; ++i)
            out[i] = static_cast<size_t>(i) < size && text[i] ? text[i] : ' ';
    };
    char model[40], serial[20], firmware[8];
    blanked(Job.ModelName, sizeof(Job.ModelName), 40, model);
    blanked(Job.SerialNumber, sizeof(Job.SerialNumber), 20, serial);
    if (Job.FirmwareVersion[0])
        FirmwareChars(Job.FirmwareVersion, sizeof(Job.FirmwareVersion), firmware);
    else
        blanked(Job.FirmwareRevisionText, sizeof(Job.FirmwareRevisionText), 8, firmware);
    PutAtaText(page + kLegacyIdModelOffset, model, 40, 40, ' ');
    PutAtaText(page + kLegacyIdSerialOffset, serial, 20, 20, ' ');
    uint8_t vendor[62];
    // Copied whole, not through PutAtaText, so zero bytes and whatever follows them reach the page
    // unchanged.
    memcpy(vendor, Job.VendorSpecific, sizeof(vendor));
    for (int i = 0; i < 62; i += 2) std::swap(vendor[i], vendor[i + 1]);
    memcpy(page + kLegacyIdVendorOffset, vendor, sizeof(vendor));
    PutAtaText(page + kLegacyIdFirmwareOffset, firmware, 8, 8, ' ');
    LegacyGeneralConfig(Job.GeneralConfigMode, page);
    memcpy(Job.ISPImage + kLegacyIspIdentifyOffset, page, sizeof(page));

    // The image also holds these texts outside its IDENTIFY page, so they are written a second
    // time there.
    uint8_t* c = Job.ISPImage;
    PutAtaText(c + kLegacyIspSerialOffset, Job.SerialNumber, sizeof(Job.SerialNumber), 20, ' ');
    PutAtaText(c + kLegacyIspModelOffset, Job.ModelName, sizeof(Job.ModelName), 40, ' ');
    PutAtaText(c + kLegacyIspVendorOffset, Job.VendorSpecific, sizeof(Job.VendorSpecific), 62, 0);
    auto cidFirmware = [&](const char* version, size_t size, int at) {
        char chars[8];
        FirmwareChars(version, size, chars);
        // Characters outside 0x20 to 0x7A become blanks in this copy; the page's firmware text is
        // not filtered this way.
        for (int i = 0; i < 8; ++i)
            c[at + i] = (chars[i] < 0x20 || chars[i] > 0x7A) ? ' ' : chars[i];
    };
    if (Job.FirmwareVersion[0])
        cidFirmware(Job.FirmwareVersion, sizeof(Job.FirmwareVersion), kLegacyIspFirmwareOffset);
    if (Job.UseSecondFirmwareVersion && Job.SecondFirmwareVersion[0])
        cidFirmware(Job.SecondFirmwareVersion, sizeof(Job.SecondFirmwareVersion),
                    kLegacyCidSecondFirmwareOffset);
    LegacyGeneralConfig(Job.GeneralConfigMode, c + kLegacyCidGeneralConfigOffset);
    return 1;
}

// ItemCode is set before each comparison, so a plain return 0 already tells which one failed: 0x30
// model, 0x32 WWN, 0x31 serial number, 0x33 vendor text. The firmware version is not compared.
int TY6395Test::CheckIDTable() {
    Job.ErrorCode = 0x71;
    SetPortStatus("Check ID Table");
    ShowSerialColumn(this);
    uint8_t page[kLegacyIdPageSize];
    if (!ReadIdTable(this, page)) {
        Job.ItemCode = 0xB8;
        return 0;
    }
    Job.ItemCode = 0x30;
    if (!TextMatches(page, kLegacyIdModelOffset, Job.ModelName, sizeof(Job.ModelName), 40))
        return 0;

    Job.ItemCode = 0x32;
    LegacyWwnDate date = LegacyWwnDateNow();
    // A negative week means that no date was stored, and today's date is used.
    if (Job.WWNDateWeek >= 0) date = {Job.WWNDateWeek, Job.WWNDateYear};
    uint8_t wwn[8];
    std::string key;
    // The first false leaves WWNBytes to the kNone branch; the second turns off the digit test, so
    // a serial number with other characters is compared rather than refused.
    switch (LegacyBuildWWN(Job, date, false, false, wwn, &key)) {
        case LegacyWwnResult::kPrefixMissing:
            ReportPrefixMissing("Check ID Table", key);
            return 0;
        case LegacyWwnResult::kBuilt:
        case LegacyWwnResult::kBadSerial:
            if (memcmp(page + kLegacyIdWwnOffset, wwn, sizeof(wwn)) != 0) return 0;
            break;
        case LegacyWwnResult::kNone:
            if (Job.WWNFromBytes) {
                int w[16];
                BytesToDigits(Job.WWNBytes, w);
                PackWwn(w, wwn);
                if (memcmp(page + kLegacyIdWwnOffset, wwn, sizeof(wwn)) != 0) return 0;
            }
            if (Job.WWN16FromBytes)
                for (int i = 0; i < 16; ++i) {
                    const uint8_t b = Job.IdTableBytes[i ^ 1];
                    // A zero byte in the job matches anything; WriteIDTable stores a blank for it.
                    if (b && page[kLegacyIdWwnOffset + i] != b) return 0;
                }
            break;
    }

    Job.ItemCode = 0x31;
    const int length = static_cast<int>(strnlen(Job.SerialNumber, sizeof(Job.SerialNumber)));
    char line[96];
    snprintf(line, sizeof(line), "*** ***SN string length is %d !!*** *** *** ***", length);
    mp::DebugOutput(line);
    if (!TextMatches(page, kLegacyIdSerialOffset, Job.SerialNumber, sizeof(Job.SerialNumber), 20)) {
        char drive[21] = {};
        LegacyAtaText(page + kLegacyIdSerialOffset, 20, drive);
        mp::DebugOutput(std::string("*** ***Incard SN is ") + drive + " !!*** *** *** ***");
        mp::DebugOutput("*** ***MP SN is " + FieldText(Job.SerialNumber, sizeof(Job.SerialNumber)) +
                        " !!*** *** *** ***");
        return 0;
    }
    Job.ItemCode = 0x33;
    if (!TextMatches(page, kLegacyIdVendorOffset, Job.VendorSpecific, sizeof(Job.VendorSpecific),
                     62))
        return 0;
    Job.ItemCode = 0;
    return 1;
}

int TY6395Test::LogWWNFailSerial(const char* serial21) {
    char field[kWwnFailRecord - 2] = {};
    // Reads at most 21 characters, so serial21 needs no terminator when it is full.
    memcpy(field, serial21, strnlen(serial21, 21));
    const std::string path = mp::ProgramPath("\\Log file\\WWNFail_SN.txt");
    // The explicit lengths keep the zero bytes: the first record is 21 bytes, a later one a line
    // break and 28 bytes. The break leads the record, so the file does not end in one.
    const std::string first(field, 21);
    const std::string later = "\r\n" + std::string(field, sizeof(field));
    // One file for every port: a record that cannot be written is skipped, as the log is.
    return AppendLegacyTextRecord(path, later, first);
}

int LegacyKeepIDTableStep(TY6395Test* t) { return t->KeepIDTable(); }
int LegacyWriteIDTableStep(TY6395Test* t) { return t->WriteIDTable(); }
int LegacyCheckIDTableStep(TY6395Test* t) { return t->CheckIDTable(); }
// ShowSerialColumn is local to this source; this function lets other steps refresh the cell.
void LegacyShowSerialColumn(TY6395Test* t) { ShowSerialColumn(t); }
