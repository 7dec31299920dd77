/*
 * Loads 1024-byte table records from the firmware folder, reads transmitter settings from a
 * configuration, and answers small fixed lookups. The three-table loader goes through the
 * single-record reader, which does the file access and reports failures through a callback; the
 * overload without a callback supplies a message box. Apart from the company identifier text that
 * feeds the WWN head, the functions keep no state between calls.
 */
#include "legacy/legacy_tables.h"

#include <cstring>
#include <vector>

#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

char g_WWNCompanyIdText[7] = {};
int g_UseWWNCompanyId = 0;

namespace {

constexpr size_t kRecord = 1024;
// Table files hold at most a few hundred records; anything larger is not a table.
constexpr size_t kMaxTableFile = 16u << 20;

// The zeros at 0 and 13 give the same answer as an index outside the table.
constexpr uint32_t kNominal[14] = {0,         992880,    1932336,    3865680,   7732368,
                                   15465744,  30932992,  61865984,   123731968, 247463936,
                                   494927872, 989855744, 1979711488, 0};
// In sectors of 512 bytes, 976773168 at index 12 is about 500 GB.
constexpr uint32_t kIdema[16] = {31277232,  61500000,   93789360,   117231408, 125045424, 156301488,
                                 234441648, 250069680,  468862128,  488397168, 500118192, 937703088,
                                 976773168, 1000215216, 1875385008, 2000409264};

void MessageBoxReport(const std::string& text) { mp::ShowMessage(text, "", mp::MB_OK); }

}  // namespace

int LegacyReadTableRecord(const char* tail, int64_t index, uint8_t* out,
                          const LegacyMissingFileReport& report) {
    memset(out, 0, kRecord);
    const std::string path = mp::ProgramPath(tail);
    std::vector<uint8_t> bytes;
    // A file another program holds open for a moment is tried once more.
    mp::ReadResult r = mp::ReadFileBytes(path, &bytes, kMaxTableFile);
    if (r != mp::ReadResult::kOk) r = mp::ReadFileBytes(path, &bytes, kMaxTableFile);
    if (r != mp::ReadResult::kOk) {
        if (report) report(mp::NativePath(path) + " not found!");
        return 0;
    }
    // A record the file does not hold whole would go to the drive as zeros and pass: the
    // configuration names a table this firmware folder does not have.
    if (index < 0 || bytes.size() / kRecord <= static_cast<uint64_t>(index)) {
        if (report) report(mp::NativePath(path) + " has no record " + std::to_string(index) + "!");
        return 0;
    }
    // The whole-record check above keeps this copy inside the file: 2500 bytes hold 2500 / 1024 =
    // 2 records, so index 1 copies bytes 1024..2047 and index 2 has been refused.
    memcpy(out, bytes.data() + static_cast<size_t>(index) * kRecord, kRecord);
    return 1;
}

int LoadTLCTables(int index, uint8_t* a, uint8_t* b, uint8_t* c) {
    return LoadTLCTables(index, a, b, c, MessageBoxReport);
}

int LoadTLCTables(int index, uint8_t* a, uint8_t* b, uint8_t* c,
                  const LegacyMissingFileReport& report) {
    const struct {
        const char* tail;
        uint8_t* out;
    } files[] = {{"\\Firmware\\7296AA\\ProgOrder2WordLine.bin", a},
                 {"\\Firmware\\7296AA\\ProgOrder2WLOrder.bin", b},
                 {"\\Firmware\\7296AA\\TLCSeedTable.bin", c}};
    // The caller counts from 1, the file from 0: index 1 reads the first 1024 bytes. Index 0
    // becomes -1 and is refused as a missing record; widening first keeps the subtraction from
    // overflowing.
    for (const auto& f : files)
        if (!LegacyReadTableRecord(f.tail, int64_t(index) - 1, f.out, report)) return 0;
    return 1;
}

void ReadSataTxSettings(int* pre, uint8_t* amp, const char* configPath) {
    static const int kPre[3] = {21, 21, 8}, kAmp[3] = {84, 84, 88};
    for (int n = 1; n <= 3; ++n) {
        char key[32];
        snprintf(key, sizeof(key), "TX_PREEPS_GEN%d", n);
        pre[n - 1] = GetPrivateProfileInt("CID", key, kPre[n - 1], configPath);
        snprintf(key, sizeof(key), "TX_AMP_GEN%d", n);
        // Only the low byte is kept: a configured 300 becomes 44.
        amp[n - 1] =
            static_cast<uint8_t>(GetPrivateProfileInt("CID", key, kAmp[n - 1], configPath));
    }
}

void BuildWWNHead(uint8_t* out) {
    char text[9];
    // Identifier 123456 gives the text 51234560 and the bytes 51h 23h 45h 60h. The precision of 6
    // bounds the text to 8 characters and its terminator.
    snprintf(text, sizeof(text), "5%.6s0", g_WWNCompanyIdText);
    for (int i = 0; i < 4; ++i) {
        const char pair[3] = {text[2 * i], text[2 * i] ? text[2 * i + 1] : '\0', '\0'};
        int v = 0;
        ParseHexString(pair, &v);
        out[i] = static_cast<uint8_t>(v);
    }
}

uint8_t LegacyCodeLookup(uint8_t input) {
    switch (input) {
        case 0x08:
            return 0x92;
        case 0x0A:
            return 0x96;
        case 0x0C:
            return 0x9A;
        case 0x0E:
            return 0x4E;
        default:
            break;
    }
    // Two neighbouring inputs share a code: 12h and 13h give 8, 14h gives 9, 26h gives 18. An
    // input matched by neither the cases above nor this range gives 8 as well.
    if (input >= 0x12 && input <= 0x26) return static_cast<uint8_t>((input - 0x12) / 2 + 8);
    return 8;
}

uint32_t LegacyNominalCapacity(int index) { return index >= 0 && index < 14 ? kNominal[index] : 0; }
uint32_t LegacyIdemaCapacity(int index) { return index >= 0 && index < 16 ? kIdema[index] : 0; }
