/*
 * Turns raw reply and setting bytes of a drive into readable text: short values such as clocks,
 * link speeds and dates, and two long reports. It works on buffers handed in by the caller, keeps
 * no state between calls and does not check block lengths, so each block must reach as far as the
 * highest offset read from it. A report grows front to back in one string through small helpers
 * that append the text for a bit, a word or a count, so the order of the calls is the order of the
 * lines. The temperature lines of the CID report carry code-page-950 bytes, so that report needs
 * the conversion at the end before it can be used as UTF-8.
 */
#include "results/ssd_info_text.h"

#include <iconv.h>

#include <algorithm>
#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "device/flash_info.h"

namespace {

// The degree mark of the temperature lines: the code-page-950 ideographic full stop.
#define DEGREE "\xA1\x43"

// Declared apart from its definition because GCC takes the attribute in this position only on a
// declaration. With it the compiler checks each format against its arguments.
void Add(std::string* out, const char* format, ...) __attribute__((format(printf, 2, 3)));
void Add(std::string* out, const char* format, ...) {
    // One call adds at most 255 characters: vsnprintf cuts a longer line and still terminates it.
    // Texts of unbounded length have to be appended with += instead.
    char line[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(line, sizeof line, format, args);
    va_end(args);
    *out += line;
}

// Zero bytes are dropped, so the padding of a fixed-width field never puts a NUL inside the
// string.
void AddChar(std::string* out, uint8_t c) {
    if (c) out->push_back(static_cast<char>(c));
}

// A row of a switch: the first text when the bit is set, the second when it is clear.
void Switch(std::string* out, uint8_t byte, int bit, const char* set, const char* clear) {
    *out += (byte >> bit & 1) ? set : clear;
}
// For flags whose clear state is not worth a line; Switch is the one that reports both states.
void SetOnly(std::string* out, uint8_t byte, int bit, const char* set) {
    if (byte >> bit & 1) *out += set;
}
// Each set bit of byte adds its text (nullptr: no text).
void BitLines(std::string* out, uint8_t byte, const char* const (&texts)[8]) {
    // Texts come out from bit 0 upwards, so the position in the list is the bit number and a bit
    // without a text needs its nullptr to keep the later ones in place.
    for (int bit = 0; bit < 8; ++bit)
        if ((byte >> bit & 1) && texts[bit]) *out += texts[bit];
}

// The bytes widen to int before the shift, so the result is 0 to 65535 and never negative: bytes
// 34 12 give 0x1234 here and 0x3412 from Be16.
int Le16(const uint8_t* p) { return p[0] | p[1] << 8; }
int Be16(const uint8_t* p) { return p[0] << 8 | p[1]; }

void HexDump(std::string* out, const uint8_t* bytes, int count) {
    for (int i = 0; i < count; ++i) {
        Add(out, "%.2X ", bytes[i]);
        // The line break follows each sixteenth byte, so a count that is no multiple of 16 leaves
        // the last line open and the caller has to end it.
        if (i % 16 == 15) *out += "\r\n";
    }
}

// A word of the ODT and driving table: the text of its value, or the "unknown" line.
struct WordText {
    int value;
    const char* text;
};
// N is deduced from the braced list at the call, so each table can be written in place and its
// length cannot drift from its contents.
template <size_t N>
void WordLine(std::string* out, int word, const WordText (&table)[N], const char* name) {
    for (const WordText& w : table)
        if (w.value == word) {
            Add(out, "%s : %s \r\n", name, w.text);
            return;
        }
    // Reached only when no row matched. The raw word is kept in the line: 5 prints as
    // unknown(0005).
    Add(out, "%s : unknown(%.4X) \r\n", name, word);
}

}  // namespace

std::string FormatFlashPllText(uint8_t code) {
    // Codes run from 8 to 38 in steps of 2.5 MHz: 8 gives 25.0, 9 gives 27.5 and 38 gives 25 + 30
    // * 2.5 = 100.0. The check also keeps codes below 8 from giving a frequency under 25.
    if (code < 8 || code > 38) return "Unknow PLL Frequency\r\n";
    char text[64];
    std::snprintf(text, sizeof text, "Flash PLL Frequency is %4.1fMHz\r\n",
                  25.0 + (code - 8) * 2.5);
    return text;
}

// text20 must have room for 20 bytes. It is written only when 1 is returned; on 0 it keeps what it
// held, so a caller that prints it regardless has to clear it first.
int FormatClockCode(uint16_t code, char* text20) {
    // The low seven bits are a multiplier of 12.5 MHz and the rest is a power-of-two divider. Code
    // 146 splits into d = 1 and n = 18, which is 18 * 12.5 / 2 = 112.5 MHz.
    const int d = code / 128, n = code % 128;
    bool known = false;
    // Each divider has its own list of accepted multipliers; for d = 0 they span 225 to 550 MHz. A
    // code of 512 or more has d above 3, matches no row and stays unknown.
    if (d == 0) known = n >= 18 && n <= 44 && n % 2 == 0;
    if (d == 1) known = n >= 18 && n <= 34 && n % 2 == 0;
    if (d == 2) known = n >= 18 && n <= 32 && n % 2 == 0;
    if (d == 3) known = n == 18 || n == 20 || n == 24 || n == 28 || n == 32;
    if (!known) return 0;
    char number[20];
    std::snprintf(number, sizeof number, "%.3f", n * 12.5 / (1 << d));
    std::string text = number;
    // Three decimals are always printed, so the trimming stops at the decimal point at the latest
    // and cannot eat zeros of the whole part: 400.000 becomes "400." and then "400", while 112.500
    // becomes "112.5".
    text.erase(text.find_last_not_of('0') + 1);
    if (text.back() == '.') text.pop_back();
    std::snprintf(text20, 20, "%s MHz", text.c_str());
    return 1;
}

std::string ChipVersionText(int version) {
    static const char* const kNames[] = {"AA", "AB", "AC", "AD"};
    // Both bounds are tested because version is signed and indexes the table directly.
    if (version >= 0 && version <= 3) return kNames[version];
    char text[48];
    std::snprintf(text, sizeof text, "%d, Unknown or new version", version);
    return text;
}

uint64_t SsdTotalLba(const uint8_t* r, bool ispMode) {
    // The top byte is widened before the shift: as an int, a value of 0x80 or more would reach the
    // sign bit and fill the upper half of the 64-bit result with ones. The bytes are high first,
    // so 00 01 00 00 is 65536.
    const uint64_t low = static_cast<uint64_t>(r[20]) << 24 | r[21] << 16 | r[22] << 8 | r[23];
    // In ISP mode byte 24 supplies bits 32 to 39, so a 1 there adds 4294967296. Otherwise that
    // byte is ignored and the count stays within 32 bits.
    return ispMode ? static_cast<uint64_t>(r[24]) << 32 | low : low;
}

// Undoes the byte order of ATA identify strings, where the two characters of each word are
// swapped: "BADC" becomes "ABCD". An odd last byte is left out.
std::string SwappedPairText(const uint8_t* bytes, int count) {
    std::string out;
    for (int i = 0; i + 1 < count; i += 2) {
        // Such a pair is dropped whole, its first byte included, but the loop goes on and later
        // pairs still add their text.
        if (bytes[i + 1] == 0) continue;  // the pair's text ends before it starts
        AddChar(&out, bytes[i + 1]);
        AddChar(&out, bytes[i]);
    }
    return out;
}

// Zeros are skipped and do not end the text: 'A', 0, 'B' gives "AB". Compare GroupChars, which
// stops a group at its zero.
std::string ByteCharsText(const uint8_t* bytes, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) AddChar(&out, bytes[i]);
    return out;
}

std::string FlashPartName(const uint8_t* name) {
    // A name that starts with a quote mark counts as no name. BuildCardModeReport applies the same
    // test to the selected flash name.
    return name[0] == '"' ? std::string() : FlashNameField(name);
}

std::string FlashNameField(const uint8_t* name) {
    // The field need not be terminated: the search stays within its width, and a name that fills
    // it completely is returned at full length.
    const auto* end = static_cast<const uint8_t*>(std::memchr(name, 0, kSsdFlashNameBytes));
    return std::string(reinterpret_cast<const char*>(name), end ? end - name : kSsdFlashNameBytes);
}

std::string CurrentSataText(uint8_t idByte154) {
    // The speed is in bits 1 to 3, so the byte is shifted before masking: 0x86 gives 0x43 and then
    // 3, which is Gen3.
    switch (idByte154 >> 1 & 7) {
        case 1:
            return "1.5Gb/S, Gen1";
        case 2:
            return "3Gb/S, Gen2";
        case 3:
            return "6Gb/S, Gen3";
        default:
            return " - ";
    }
}

std::string CidSataText(uint8_t cid2) {
    // The order of the tests decides when both bits are set: 0x0C reports Gen1. With neither bit
    // set the speed is not limited and Gen3 is reported.
    if (cid2 & 0x04) return "1.5Gb/S, Gen1";
    if (cid2 & 0x08) return "3Gb/S, Gen2";
    return "6Gb/S, Gen3";
}

std::string FlashIdsText(const uint8_t* r, int channel) {
    std::string out;
    // Eight lines are written whatever the entries hold, so the line number always tells the chip
    // enable.
    for (int ce = 0; ce < 8; ++ce) {
        const uint8_t* id = ReplyFlashIdEntry(r, ce, channel);
        Add(&out, "%.2X, %.2X, %.2X, %.2X, %.2X, %.2X \r\n", id[0], id[1], id[2], id[3], id[4],
            id[5]);
    }
    return out;
}

std::string BridgeVersionText(const uint8_t* reply) { return ByteCharsText(reply + 32, 4); }

std::string BoardDateText(const uint8_t* reply) {
    std::string out;
    // The year is a letter, with 'K' (75) for 2011: 75 - 26 is 49, the character '1', which
    // follows "201". 'S' gives 2019. Below 75 no year is written and the text starts with the
    // dash.
    if (reply[11] >= 75) {
        out += "201";
        AddChar(&out, static_cast<uint8_t>(reply[11] - 26));
    }
    out += "-";
    AddChar(&out, reply[12]);
    AddChar(&out, reply[13]);
    out += "-";
    AddChar(&out, reply[14]);
    AddChar(&out, reply[15]);
    return out;
}

std::string BoardVersionText(const uint8_t* reply) { return ByteCharsText(reply + 404, 10); }

// p must be readable through byte 175, io for 16 bytes, and h through the whole pretest header
// that starts at kSsdPretestHeaderOffset.
std::string BuildCardModeReport(const uint8_t* p, const uint8_t* io, const uint8_t* h,
                                const std::string& flashSelectName) {
    std::string t;
    const uint8_t mode0 = p[10], mode1 = p[11], mode2 = p[12], mode3 = p[13];
    const uint8_t opt0 = p[26], opt1 = p[27], opt2 = p[28], opt3 = p[29], opt4 = p[30],
                  opt5 = p[31];
    if (flashSelectName.empty() || flashSelectName[0] != '"')
        Add(&t, "MP Flash Select: %s\r\n", flashSelectName.c_str());
    for (int ch = 0; ch < 4; ++ch) {
        // Eight bytes per channel, one after the other: channel 3 starts at byte 168.
        const uint8_t* d = p + 144 + ch * 8;
        Add(&t, "CH%d IO Driving: 0x%.2X 0x%.2X 0x%.2X 0x%.2X 0x%.2X 0x%.2X 0x%.2X 0x%.2X\r\n", ch,
            d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
    }
    BitLines(&t, mode0,
             {"Internal Interleave Mode\r\n", "External Interleave Mode\r\n", "Interleave Mode\r\n",
              "New Seed\r\n", "Orphan Entry 2K\r\n", "WholeDrive Strong Page\r\n",
              "Force SLC mode\r\n", nullptr});
    // The die exponent comes from the drive: kept inside 64 bits.
    const uint64_t internal = (mode0 & 1) ? uint64_t{1} << std::min<int>(p[62], 60) : 1;
    // The field stores the number of ways less one, so it yields 1 to 8. With a die exponent of 2
    // and a stored 1 the total is 4 * 2 = 8 ways. At the cap of 60 the largest product is 2^63,
    // which still fits the unsigned 64-bit value.
    const uint64_t external = (mode1 & 7) + 1u;
    Add(&t, "%llu Way Interleave\r\n", static_cast<unsigned long long>(internal * external));
    Add(&t, "%llu Way Internal Interleave (Internal Die Number)\r\n",
        static_cast<unsigned long long>(internal));
    Add(&t, "%d Way external Interleave\r\n", static_cast<int>(external));
    Add(&t, "Total Channel Number : %d \r\n", (mode1 >> 3 & 7) + 1);
    // Both tables hold eight entries to match the three-bit masks below, so no value read from the
    // drive can index past them.
    static const char* const kDramSizes[] = {"16MB",  "32MB",  "64MB", "128MB",
                                             "256MB", "512MB", "1GB",  "2GB"};
    static const char* const kDramVendors[] = {"Nanya",  "Winbond",  "Samsung", "Hynix",
                                               "Elpida", "Vantreol", "Micron",  "Mira"};
    Add(&t, "DRAM size is %s\r\n", kDramSizes[mode2 & 7]);
    t += (mode2 & 0x08) ? "Dual DRAM\r\n" : "Single DRAM\r\n";
    Add(&t, "DRAM Vendor: %s\r\n", kDramVendors[mode2 >> 4 & 7]);
    t += (mode2 & 0x80) ? "DRAM Clock: 525Mhz\r\n" : "DRAM Clock: 400Mhz\r\n";
    // This flag comes from the pretest header, unlike the DRAM lines before it, which come from
    // the mode bytes.
    t += (h[kSsdPretestHeaderOffset + 31] & 1) ? "DRAM ECC: Enable\r\n" : "DRAM ECC: Disable\r\n";
    SetOnly(&t, mode3, 0, "ACTLSB mode\r\n");
    // The two flags are ranked: the B16 bit in opt5 wins over the L06B bit in mode3, and B0KB is
    // what remains when both are clear.
    if (opt5 & 1)
        t += "ISP Code Base : B16\r\n";
    else if (mode3 & 4)
        t += "ISP Code Base : L06B\r\n";
    else
        t += "ISP Code Base : B0KB\r\n";
    BitLines(
        &t, opt0,
        {"Support UnAlign Plane\r\n", "No support 78 Command\r\n", nullptr, "Plane2SeqBlock\r\n",
         "Plane2TCmd\r\n", nullptr, "Flash Type is MLC\r\n", "Flash Type is TLC\r\n"});
    BitLines(
        &t, opt1,
        {"Page size : 4k\r\n", "Page size : 8k\r\n", "Page size : 16k\r\n", "Page size : 32k\r\n",
         "Page 128\r\n", "Page 256\r\n", "Page 192\r\n", "Page 258\r\n"});
    SetOnly(&t, opt5, 7, "Page 512\r\n");
    // The page count has a bit of its own for the common sizes, in the high half of opt1 and in
    // bit 7 of opt5. Only when all five are clear is the number taken from bytes 58 and 59.
    if ((opt1 & 0xF0) == 0 && (opt5 & 0x80) == 0) Add(&t, "Page %d \r\n", Le16(p + 58));
    BitLines(&t, opt2,
             {"Don't Program MSB\r\n", "IM Flash 28nm MLC\r\n", "Hynix 4K Flash\r\n",
              "IM 4K Flash\r\n", "Micron SLC Reliable\r\n", "Samsung 21nm MLC\r\n",
              "Hynix 20nm MLC\r\n", "Toshiba 19nm MLC\r\n"});
    // Indexed by two bits, so the empty fourth entry is needed: value 3 then adds no line.
    static const char* const kSpareEcc[] = {"Spare ECC setting: 24b(16B+26B) \r\n",
                                            "Spare ECC setting: 20b(26B+22B) \r\n",
                                            "Spare ECC setting: 24b(26B+26B) \r\n", ""};
    t += kSpareEcc[opt3 >> 3 & 3];
    Add(&t, "Plane number: %d \r\n", (opt3 >> 5 & 7) + 1);
    BitLines(
        &t, opt4,
        {"Sync Mode Flash\r\n", "Toggle Mode\r\n", "Manual To Toggle\r\n", "Multi Plane Mode\r\n",
         "Enable Multi Plane Read\r\n", "Enable Copy Back Function\r\n",
         "Enable Plane Access Command\r\n", "Enable Cache Program Command\r\n"});
    // Bit 7 has no text here because it has already been reported as the 512-page line.
    BitLines(&t, opt5,
             {"Intel/Micron B16\r\n", "Support Toshiba A2 Command\r\n", "SLC Reliable\r\n",
              "Toshiba Pseudo Plane\r\n", "Toshiba Virtual Page\r\n",
              "Hynix Enable SLC Program\r\n", "Hynix SLC Reliable\r\n", nullptr});
    for (int i = 0; i < 4; ++i) Add(&t, "CardMode%d : 0x%.2X \r\n", i, p[10 + i]);
    for (int i = 0; i < 6; ++i) Add(&t, "FlashOpt%d : 0x%.2X \r\n", i, p[26 + i]);
    // A reply that echoes the command block: the firmware does not know the command.
    if (io[0] != 0xF0 && io[1] != 0xC4) {
        // Either byte matching the echo is enough to leave out both sections, since the words
        // would then be part of a command and not settings.
        t += "\r\n========== ODT & Driving Setting ========== \r\n";
        // The words are stored low byte first: bytes 40 00 read as 0x40 and print "120 Ohm".
        WordLine(&t, Le16(io + 0),
                 {{0, "Disable"},
                  {4, "60 Ohm"},
                  {0x40, "120 Ohm"},
                  {0x44, "40 Ohm"},
                  {0x200, "20 Ohm"},
                  {0x204, "30 Ohm"}},
                 "Dram ODT");
        WordLine(&t, Le16(io + 2), {{0, "40 Ohm"}, {2, "34 Ohm"}}, "Dram Driving");
        WordLine(&t, Le16(io + 4), {{1, "120 Ohm"}, {5, "60 Ohm"}, {8, "40 Ohm"}},
                 "ASIC to Dram ODT");
        WordLine(&t, Le16(io + 6), {{0x0B, "40 Ohm"}, {0x0D, "34 Ohm"}}, "ASIC to Dram Driving");
        WordLine(&t, Le16(io + 8),
                 {{0, "Disable"}, {1, "150 Ohm"}, {2, "100 Ohm"}, {3, "75 Ohm"}, {4, "50 Ohm"}},
                 "Flash ODT");
        WordLine(&t, Le16(io + 10),
                 {{0, "Not Support"}, {1, "25 Ohm"}, {2, "35 Ohm"}, {3, "50 Ohm"}},
                 "Flash Output Driving");
        WordLine(&t, Le16(io + 12),
                 {{0, "Disable"},
                  {1, "200 Ohm"},
                  {2, "150 Ohm"},
                  {3, "120 Ohm"},
                  {4, "100 Ohm"},
                  {6, "75 Ohm"},
                  {8, "60 Ohm"},
                  {10, "50 Ohm"}},
                 "ASIC to Flash ODT");
        Add(&t, "ASIC to Flash Driving : %X \r\n", Le16(io + 14));
        t += "\r\n========== IO Setting ========== \r\n";
        // The same 16 bytes that were decoded above as eight words, kept raw so that an unknown
        // value can still be looked up.
        HexDump(&t, io, 16);
    }
    t += "\r\n========== Pretest Header ========== \r\n";
    HexDump(&t, h + kSsdPretestHeaderOffset, kSsdPretestHeaderBytes);
    t += "\r\n\r\n";
    return t;
}

namespace {

// "%C%C%C%C" groups: each ends at its first zero byte.
std::string GroupChars(const uint8_t* bytes, int groups) {
    // A zero ends only its own group and the next group starts afresh: "AB", 0, "D" followed by
    // "EFGH" gives "ABEFGH".
    std::string out;
    for (int g = 0; g < groups; ++g)
        for (int i = 0; i < 4 && bytes[g * 4 + i]; ++i)
            out.push_back(static_cast<char>(bytes[g * 4 + i]));
    return out;
}

// The two ends of the byte are settings and not counts: 0 leaves the limit to the firmware and
// 0xFF turns it off, so only 1 to 254 print as a number.
void EccCount(std::string* out, uint8_t value, const char* what) {
    if (value == 0)
        Add(out, "ECC Error Bit Count for Early %s : Auto\r\n", what);
    else if (value == 0xFF)
        Add(out, "ECC Error Bit Count for Early %s : Disable\r\n", what);
    else
        Add(out, "ECC Error Bit Count for Early %s : %d\r\n", what, value);
}

void DontCare(std::string* out, uint8_t value, const char* name) {
    if (value == 0)
        Add(out, "RDT %s Fail Count Threshold : Don't Care!\r\n", name);
    else
        Add(out, "RDT %s Fail Count Threshold : %d\r\n", name, value);
}

}  // namespace

// psidMsid may be null, in which case the PSID and MSID lines stay empty. Otherwise it must hold
// 48 bytes: 32 for the PSID, then 16 for the MSID.
std::string BuildCidSettingReport(const uint8_t* c, const uint8_t* psidMsid) {
    std::string t;
    Switch(&t, c[0], 2, "Enable Program Fail Handle\r\n", "Disable Program Fail Handle\r\n");
    if (c[0] & 0x10) {
        t += "Enable Early Move and Retire Function\r\n";
        EccCount(&t, c[42], "Move");
        EccCount(&t, c[43], "Retire");
        Add(&t, "Early Retire PE : %d \r\n", Le16(c + 93));
    } else {
        t += "Disable early move and retire function\r\n";
    }
    Switch(&t, c[1], 0, "Enable Scramble\r\n", "Disable Scramble\r\n");
    Switch(&t, c[1], 1, "Enable Cache Program\r\n", "Disable Cache Program\r\n");
    Switch(&t, c[1], 2, "Enable Return UNC\r\n", "Disable Return UNC\r\n");
    Switch(&t, c[1], 3, "Enable Standby Mode\r\n", "Disable Standby Mode\r\n");
    Switch(&t, c[1], 4, "Enable DIPM\r\n", "Disable DIPM\r\n");
    Switch(&t, c[1], 5, "Enable HIPM\r\n", "Disable HIPM\r\n");
    Switch(&t, c[1], 6, "Enable FW Auto Partial to Slumber\r\n",
           "Disable FW Auto Partial to Slumber\r\n");
    Switch(&t, c[2], 0, "Enable Output UART Function\r\n", "Disable Output UART Function\r\n");
    // Speed 3 is not named: it shows Gen1, as the "CID SATA" box (bit 2 first) does.
    static const char* const kSpeeds[] = {"Gen3", "Gen1", "Gen2", "Gen1"};
    // The index is bits 2 and 3 together: 0 is Gen3, 1 is Gen1 and 2 is Gen2, so the line agrees
    // with CidSataText for every value.
    Add(&t, "Max SATA Speed is %s\r\n", kSpeeds[c[2] >> 2 & 3]);
    Switch(&t, c[2], 7, "Enable Ignore Erase Fail\r\n", "Disable Ignore Erase Fail\r\n");
    SetOnly(&t, c[5], 2, "Enable Shallow Erase\r\n");
    Switch(&t, c[7], 4, "Enable ATA Write Cache\r\n", "Disable ATA Write Cache\r\n");
    // Read ahead of its own line near the end of the settings, because the stage and policy lines
    // depend on it and come earlier.
    const bool thermal = c[111] & 0x80;
    if (thermal) {
        Add(&t, "Thermal Stage1 : %d\r\n", c[13]);
        Add(&t, "Thermal Stage2 : %d\r\n", c[14]);
        Add(&t, "Thermal Stage3 : %d\r\n", c[39]);
    }
    if (Le16(c + 16)) Add(&t, "Nand PE Cycle : %d\r\n", Le16(c + 16));
    // The byte counts units of 4 GB: 0x10 prints as 64 GB.
    Add(&t, "Dynamic SLC Cache Size : 0x%X(%d GB)\r\n", c[18], c[18] * 4);
    Add(&t, "Erase retry counts : %d\r\n", c[29] & 0x0F);
    SetOnly(&t, c[35], 4, "Enable Reset API\r\n");
    SetOnly(&t, c[35], 5, "Enable Tolk\r\n");
    Switch(&t, c[36], 3, "Enable AES\r\n", "Disable AES\r\n");
    if (c[36] & 0x10) {
        t += "Support TCG Opal\r\n";
        // The PSID reverts the drive: only its last four characters are shown.
        std::string psid = psidMsid ? GroupChars(psidMsid, 8) : std::string();
        // Written as i + 4 < size because the size is unsigned: size - 4 would wrap round for an
        // empty or very short text and run past its end. Of 32 characters the first 28 become
        // stars.
        for (size_t i = 0; i + 4 < psid.size(); ++i) psid[i] = '*';
        t += "PSID:" + psid + "\r\n";
        t += "MSID:" + (psidMsid ? GroupChars(psidMsid + 32, 4) : std::string()) + "\r\n";
        std::fill(psid.begin(), psid.end(), '\0');
    } else {
        t += "Not Support TCG Opal\r\n";
    }
    Switch(&t, c[36], 5, "Support eDrive\r\n", "Not Support eDrive\r\n");
    Switch(&t, c[35], 6, "Enable Pyrite\r\n", "Disable Pyrite\r\n");
    Switch(&t, c[35], 7, "Enable Opalite\r\n", "Disable Opalite\r\n");
    Switch(&t, c[36], 7, "Enable S.M.A.R.T Function\r\n", "Disable S.M.A.R.T Function\r\n");
    Switch(&t, c[38], 6, "Enable GPIO control for Erase Unit(Quick Erase)\r\n",
           "Disable GPIO control for Erase Unit(Quick Erase)\r\n");
    Switch(&t, c[38], 7, "Enable HW Write Protect(dummy write)\r\n",
           "Disable HW Write Protect(dummy write)\r\n");
    Add(&t, "Output Drive Strength : %02Xh\r\n", c[40]);
    // With a zero high half one value is shown for both directions; otherwise the halves are
    // separate. 0x05 prints as Flash ODT 05h, 0x35 as read 03h and write 05h.
    if ((c[41] >> 4) == 0) {
        Add(&t, "Flash ODT : %02Xh\r\n", c[41] & 0x0F);
    } else {
        Add(&t, "Read Flash ODT : %02Xh\r\n", c[41] >> 4);
        Add(&t, "Write Flash ODT : %02Xh\r\n", c[41] & 0x0F);
    }
    Add(&t, "DIPM Setup Time : %dms \r\n", c[52]);
    if (thermal) Add(&t, "Thermal Throttling Policy : 0x%X\r\n", c[53]);
    if (c[54]) Add(&t, "Support System Crash Protection : USE GPIO%X \r\n", c[54]);
    Add(&t, "Idel Time before StandBy Flow : %d\r\n", c[70]);
    // Byte 106 is sign and magnitude, not two's complement: 0x85 means minus 5. The bits of byte
    // 74 decide whether it is a fixed temperature, an offset or a peak offset; the fixed line does
    // not use the sign.
    const int temperature = c[106] & 0x7F;
    const bool minus = c[106] & 0x80;
    if (c[74] & 0x01) {
        t += "Enable Fix Device Temperature\r\n";
        Add(&t, "Fix Device Temperature as : %d " DEGREE "C \r\n", temperature);
    }
    // The plain offset is shown only when neither the fixed bit (0x01) nor the peak bit (0x10)
    // claims the value.
    if ((c[74] & 0x11) == 0)
        Add(&t,
            minus ? "Device Temperature Offset - %d " DEGREE "C \r\n"
                  : "Device Temperature Offset + %d " DEGREE "C \r\n",
            temperature);
    if (c[74] & 0x10) {
        t += "Enable Set Peak Temperature\r\n";
        if (temperature == 0)
            t += "Peak Temperature Offset : Default\r\n";
        else
            Add(&t,
                minus ? "Peak Temperature - %d " DEGREE "C \r\n"
                      : "Peak Temperature + %d " DEGREE "C \r\n",
                temperature);
    }
    SetOnly(&t, c[74], 5, "Disable Smart C7\r\n");
    SetOnly(&t, c[74], 6, "Enable Smart C7 always be 0\r\n");
    static const char* const kDdr[] = {"200", "300", "400", "325", "350", "375", "387.5", "525"};
    int ddr = 0;
    // The highest set bit wins and ends the search: 0x24 has bits 5 and 2 set and gives "375". Bit
    // 0 is not looked at, because index 0 is also the result when nothing is set.
    for (int bit = 7; bit > 0 && ddr == 0; --bit)
        if (c[109] >> bit & 1) ddr = bit;
    Add(&t, "Enable Flash DDR-%s\r\n", kDdr[ddr]);
    Switch(&t, c[76], 3, "Enable SCT\r\n", "Disable SCT\r\n");
    Switch(&t, c[76], 4, "Enable PHYEvent\r\n", "Disable PHYEvent\r\n");
    Switch(&t, c[76], 6, "Enable WWN\r\n", "Disable WWN\r\n");
    Switch(&t, c[77], 0, "Enable Support Device Sleep\r\n", "Disable Support Devive Sleep\r\n");
    // The sense is reversed here: a set bit means disabled.
    Switch(&t, c[77], 1, "Disable Smart Temperture\r\n", "Enable Smart Temperture\r\n");
    Switch(&t, c[77], 2, "Enable Toggle DASP\r\n", "Disable Toggle DASP\r\n");
    Switch(&t, c[77], 6, "Enable Flush Dram as SPOR\r\n", "Disable Flush Dram as SPOR\r\n");
    Switch(&t, c[77], 7, "Enable DEVSLP without Slumber\r\n", "Disable DEVSLP without Slumber\r\n");
    Add(&t, "Read Retry Iteration: %d\r\n", c[78]);
    Add(&t, "SMART Vendor ID: %d\r\n", c[79]);
    for (int g = 0; g < 3; ++g) Add(&t, "Sata Tx Preemphasis Gen%d: %d\r\n", g + 1, c[80 + g]);
    for (int g = 0; g < 3; ++g) Add(&t, "Sata Tx Amplitude Gen%d: %d\r\n", g + 1, c[83 + g]);
    // The words at 86, 89 and 91 are stored high byte first, while the other words of this record
    // are low byte first. With the wrong helper, bytes 01 00 would read as 1 instead of 256.
    Add(&t, "Erase Count Threshold : %d \r\n", Be16(c + 86));
    Add(&t, "Valid Spare Block Threshold: %d\r\n", c[88]);
    Add(&t, "Max Erase Count Step : %d \r\n", Be16(c + 89));
    Add(&t, "Avg Erase Count Step : %d \r\n", Be16(c + 91));
    if (c[0] & 0x10) Add(&t, "Early retire PE threshold : %d \r\n", Le16(c + 93));
    Add(&t, "SATA Phy Rx Equalizer: %d\r\n", c[95]);
    // A nonzero byte 97 names the sensor by its address. Zero falls back to the flag in byte 96,
    // and any other value adds no line at all.
    switch (c[97]) {
        case 0x90:
            t += "Enable I2C TMP102, I2C Address = 0x90\r\n";
            break;
        case 0x92:
            t += "Enable I2C TMP102, I2C Address = 0x92\r\n";
            break;
        case 0xE1:
            t += "Enable I2C TMP103, I2C Address = 0xE1\r\n";
            break;
        case 0:
            Switch(&t, c[96], 2, "Enable I2C TMP102, I2C Address = 0x90\r\n",
                   "Disable I2C TMP102, I2C Address = 0x90\r\n");
            break;
        default:
            break;
    }
    SetOnly(&t, c[99], 0, "Enable TLC Check Page\r\n");
    SetOnly(&t, c[99], 1, "Read Log DM3 ULink Swtich\r\n");
    Switch(&t, c[99], 2, "Enable ODT and Differential Clock\r\n",
           "Disable ODT and Differential Clock\r\n");
    Switch(&t, c[99], 4, "Force IM Feature Command\r\n", "Disable Force IM Feature Command\r\n");
    Switch(&t, c[99], 6, "Enable LED Low Active\r\n", "Enable LED High Active\r\n");
    Add(&t, "Close SLC block Early Move Threshold : %d \r\n", Le16(c + 100));
    Add(&t, "Open SLC block Force Early Move Threshold : %d \r\n", Le16(c + 102));
    Add(&t, "TLC block Early Move Threshold : %d \r\n", Le16(c + 104));
    static const char* const kSsc[] = {"Default",   "-4980 ppm", "-4492 ppm",
                                       "-4003 ppm", "-2000 ppm", "4980 ppm",
                                       "4492 ppm",  "4003 ppm",  "2000 ppm"};
    // The check keeps the index inside the nine names; larger values are printed as a number.
    if (c[108] < 9)
        Add(&t, "SSC Range : %s\r\n", kSsc[c[108]]);
    else
        Add(&t, "SSC Range : Unknown(%d)\r\n", c[108]);
    if (c[110] == 0)
        t += "Extend Erase Interval : Default\r\n";
    else
        Add(&t, "Extend Erase Interval : %d * 100us\r\n", c[110]);
    SetOnly(&t, c[111], 0, "Enable Smart 5 always be 0\r\n");
    SetOnly(&t, c[111], 1, "Enable Smart C4 always be 0\r\n");
    SetOnly(&t, c[111], 2, "Enable Smart C3 always be 0\r\n");
    Switch(&t, c[111], 6, "Hard Reset P26/P27 Off\r\n", "Hard Reset P26/P27 On\r\n");
    Switch(&t, c[111], 7, "Enable Thermal Throttling\r\n", "Disable Thermal Throttling\r\n");
    t += "\r\n========== RDT & LTS Setting ========== \r\n";
    Switch(&t, c[8], 4, "Enable RDT Thermal Throttling\r\n", "Disable RDT Thermal Throttling\r\n");
    Add(&t, "RDt MT1 In : %d\r\n", c[19]);
    Add(&t, "RDT MT1 Delta : %d\r\n", c[20]);
    struct Clock {
        int at;
        const char* name;
    };
    for (const Clock& k : {Clock{30, "System"}, Clock{32, "LDPC"}, Clock{49, "Flash"}}) {
        // Declared inside the loop so that each clock starts empty; otherwise a code that is not
        // known would repeat the text of the clock before it. The size is what FormatClockCode
        // requires.
        char clock[20] = {};  // a code without a text prints an empty clock
        FormatClockCode(static_cast<uint16_t>(Le16(c + k.at)), clock);
        Add(&t, "RDT MT1 %s clock: %s\r\n", k.name, clock);
    }
    Add(&t, "RDT Hours : %d\r\n", c[56]);
    if (c[57] == 0xFF)
        t += "RDT Temperature TH : Don't Care! \r\n";
    else
        Add(&t, "RDT Temperature TH : %d'C \r\n", c[57]);
    Add(&t, "LTS Setup Time : %d mins\r\n", c[58]);
    Add(&t, "LTS Dram Test Time : %d mins\r\n", c[59]);
    DontCare(&t, c[61], "ECC");
    DontCare(&t, c[62], "Erase");
    DontCare(&t, c[63], "Program");
    DontCare(&t, c[75], "Total");
    Add(&t, "RDT Loop : %d \r\n", c[66]);
    Add(&t, "RDT TLC ECC Error Bit Threshold : %d \r\n", c[67]);
    Add(&t, "RDT SLC ECC Error Bit Threshold : %d \r\n", c[107]);
    Switch(&t, c[99], 5, "RDT Retry: Enable\r\n", "RDT Retry: Disable\r\n");
    Switch(&t, c[74], 1, "RDT Method: Write All then Read\r\n",
           "RDT Method: One Block Write/Read\r\n");
    Switch(&t, c[74], 2, "Enable RDT\r\n", "Disable RDT\r\n");
    Switch(&t, c[74], 3, "Enable LTS\r\n", "Disable LTS\r\n");
    t += "\r\n========== CID BUffer Setting ========== \r\n";
    // The whole record in raw form, so that bytes without a line of their own can be read as well.
    HexDump(&t, c, kSsdCidRecordBytes);
    t += "\r\n\r\n";
    return t;
}

std::string Cp950ToUtf8(const std::string& text) {
    iconv_t cd = iconv_open("UTF-8", "CP950");
    // Without a converter the text comes back unchanged, still in code page 950, so the result is
    // not guaranteed to be UTF-8.
    if (cd == reinterpret_cast<iconv_t>(-1)) return text;
    std::string out;
    char buffer[1024];
    // iconv takes a non-const pointer to its input but only moves the pointer; the text itself is
    // not changed.
    char* in = const_cast<char*>(text.data());
    size_t inLeft = text.size();
    while (inLeft > 0) {
        char* o = buffer;
        size_t oLeft = sizeof buffer;
        const size_t r = iconv(cd, &in, &inLeft, &o, &oLeft);
        out.append(buffer, o - buffer);
        // E2BIG only means that the buffer is full: its contents have been appended and the next
        // round goes on from where in now points. Other errors leave in at the byte that failed,
        // so stepping over that one byte is what keeps the loop from running forever. A lone lead
        // byte at the end also becomes a question mark.
        if (r == static_cast<size_t>(-1) && errno != E2BIG) {
            out.push_back('?');  // a byte that does not convert
            ++in;
            --inLeft;
        }
    }
    iconv_close(cd);
    return out;
}
