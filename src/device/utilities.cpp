/*
 * Collects the small helpers the station code shares: bounded string copies, file reads and
 * writes, number parsing and formatting, a byte shuffle and the serial log. Most of them stand
 * alone and keep nothing between calls; the exception is LoadConfigNameList, which fills the
 * global name table and its count. Several file helpers report a failure to the operator in a
 * message box as well as through their return value. Paths of the station's own files are built
 * from the program folder, so they do not depend on the working folder.
 */
#include "device/utilities.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "platform/clock.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/msvc_rand.h"
#include "platform/net_adapter.h"
#include "platform/paths.h"
#include "platform/profile.h"

// Slots are allocated on first use and kept for later loads. Only the first g_ConfigNameCount
// entries belong to the current list; slots beyond it may be null or hold names of an earlier
// load.
char* g_ConfigNames[kMaxConfigNames] = {};
int g_ConfigNameCount = 0;

namespace {

// Station files handed to ReadWholeFile are firmware pieces and images; none comes near this.
constexpr size_t kMaxWholeFile = 256u << 20;

// Turns null into an empty string and looks at no more than limit characters, so text without a
// terminator is cut there.
std::string Bounded(const char* text, size_t limit) {
    if (!text) return std::string();
    size_t n = strnlen(text, limit);
    return std::string(text, n);
}

}  // namespace

// The result is terminated whenever size is not zero, and null text gives an empty string. With
// size 5, "abcdef" becomes "abcd".
void CopyBounded(char* dest, size_t size, const char* text) {
    if (!dest || size == 0) return;
    size_t n = text ? strnlen(text, size - 1) : 0;
    if (n) memcpy(dest, text, n);
    dest[n] = '\0';
}

void GetProgramFolder(char* buffer, size_t size) {
    if (!buffer || size == 0) return;
    memset(buffer, 0, size);
    std::string folder = mp::ProgramFolder();
    // Equal sizes are refused too, because the terminator needs a byte: a folder of 10 characters
    // needs a buffer of 11.
    if (folder.size() >= size) return;  // does not fit: leave it empty rather than cut a path
    memcpy(buffer, folder.data(), folder.size());
}

// Rebuilds the list from the .ini files of the Config folder and returns 1 when at least one was
// found. The names are gathered first, so an empty result can be reported before any slot is
// touched.
int LoadConfigNameList() {
    g_ConfigNameCount = 0;
    const std::string folder = mp::ProgramPath("\\Config\\");
    std::vector<mp::FolderEntry> entries;
    // The folder is listed where it is; the process's working folder is never changed.
    if (!mp::ListFolder(folder, &entries)) {
        mp::ShowMessage("Fail to find Config folder", "ERROR", mp::MB_OK);
        return 0;
    }
    std::vector<std::string> names;
    for (const auto& e : entries) {
        // Keeps the subtraction in the next test from wrapping below zero on short names.
        if (e.name.size() < 4) continue;
        if (strcasecmp(e.name.c_str() + e.name.size() - 4, ".ini") != 0) continue;
        if (e.isFolder) continue;
        names.push_back(e.name);
    }
    if (names.empty()) {
        mp::ShowMessage("Not find any *.ini files of Config folder", "ERROR", mp::MB_OK);
        return 0;
    }
    for (const auto& n : names) {
        // The table holds 100 names; further files are not listed.
        if (g_ConfigNameCount >= kMaxConfigNames) break;
        char name[kConfigNameSize];
        CopyBounded(name, sizeof(name), n.c_str());
        if (char* dot = strchr(name, '.')) *dot = '\0';
        char*& slot = g_ConfigNames[g_ConfigNameCount];
        // A slot from an earlier load is reused, so repeated loads do not allocate again.
        if (!slot) {
            slot = static_cast<char*>(calloc(kConfigNameSize, 1));
            if (!slot) {
                mp::ShowMessage("Fail to allocate memory to store Ini file name", "ERROR",
                                mp::MB_OK);
                return 0;
            }
        }
        CopyBounded(slot, kConfigNameSize, name);
        ++g_ConfigNameCount;
    }
    return 1;
}

// Returns the number of bytes read, 0 for an empty file and -1 on failure. A file larger than
// capacity is refused before it is read, never cut, and capacity is passed on again in case the
// file grows in between.
long ReadFileToBuffer(const char* path, void* buffer, size_t capacity) {
    if (!buffer || !path) return -1;
    long long size = mp::FileSize(path);
    if (size < 0 || static_cast<unsigned long long>(size) > capacity) return -1;
    std::vector<uint8_t> data;
    if (mp::ReadFileBytes(path, &data, capacity) != mp::ReadResult::kOk) return -1;
    if (!data.empty()) memcpy(buffer, data.data(), data.size());
    return static_cast<long>(data.size());
}

// Returns 1 or 0 instead of a length, so the caller must know the size by other means. The data
// goes through a vector first, which leaves buffer untouched when the read fails. The message box
// appears only when report is 1.
int ReadWholeFile(const char* path, void* buffer, int report, size_t capacity) {
    std::vector<uint8_t> data;
    mp::ReadResult r =
        path ? mp::ReadFileBytes(path, &data, std::min(capacity, kMaxWholeFile))
             : mp::ReadResult::kError;
    if (r != mp::ReadResult::kOk || !buffer) {
        if (report == 1) {
            char text[600];
            snprintf(text, sizeof(text), "Can't open %s, please check.",
                     Bounded(path, 520).c_str());
            mp::ShowMessage(text, "ERROR", mp::MB_OK);
        }
        return 0;
    }
    if (!data.empty()) memcpy(buffer, data.data(), data.size());
    return 1;
}

int WriteBufferToFile(const char* path, const void* data, size_t length) {
    if (!path) return 0;
    return mp::WriteFileBytes(path, data, length) ? 1 : 0;
}

int AppendTextToFile(const char* path, const char* text) {
    if (path && text) mp::AppendFileBytes(path, text, strlen(text));
    return 1;
}

void CopyMicroCodeForLinuxTool() {
    // The switch is read from the settings file itself, not from g_IntelL06B, so the choice does
    // not depend on the switch readers having run.
    const int intelL06B =
        mp::ProfileInt(mp::ProgramPath("\\RAR_UD\\Setting.set"), "OPTION", "IntelL06B", 0);
    std::string from = mp::ProgramPath(intelL06B ? "\\CSS\\ISP4810_ori.bin" : "\\CSS\\ISP4810.bin");
    std::string to = mp::ProgramPath("\\File For Linux Tool\\DLMicroCode.bin");
    mp::CopyFileReplace(from, to);
}

// Parsing skips leading blanks and stops at the first character that does not fit: " 12ab" gives
// 12. Text without a number gives 0, which callers cannot tell from a real 0.
int DecTextToInt(const char* text) {
    int v = 0;
    std::string copy = Bounded(text, 259);
    if (sscanf(copy.c_str(), "%d", &v) != 1) return 0;
    return v;
}

// An optional 0x prefix is accepted. The value is read as unsigned and then cast, so "FFFFFFFF"
// gives -1.
int HexTextToInt(const char* text) {
    unsigned v = 0;
    std::string copy = Bounded(text, 259);
    if (sscanf(copy.c_str(), "%X", &v) != 1) return 0;
    return static_cast<int>(v);
}

// Widening from unsigned keeps the result from going negative: "FFFFFFFF" gives 4294967295 here.
int64_t HexTextToInt64(const char* text) {
    unsigned v = 0;
    std::string copy = Bounded(text, 259);
    if (sscanf(copy.c_str(), "%X", &v) != 1) return 0;
    return static_cast<int64_t>(v);
}

// Stricter than HexTextToInt: one character that is not a hex digit makes it return 0, with *out
// holding the digits before it, so "1G" leaves 1. Null or empty text returns 1 with a value of 0.
int ParseHexString(const char* text, int* out) {
    *out = 0;
    if (!text) return 1;
    unsigned v = 0;
    for (size_t i = 0; i < 255 && text[i]; ++i) {
        char c = text[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else if (c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else
            return 0;
        // For "1A" v goes from 1 to 1 * 16 + 10 = 26. Beyond eight digits the unsigned value wraps
        // and keeps the last eight.
        v = v * 16 + static_cast<unsigned>(d);
        *out = static_cast<int>(v);
    }
    return 1;
}

// Needs 32 readable characters, two for each output byte. When a pair is refused, the bytes before
// it have already been stored.
int HexStrToBytes(const char* text, uint8_t* out16) {
    for (int i = 0; i < 16; ++i) {
        char pair[3] = {text[2 * i], text[2 * i] ? text[2 * i + 1] : '\0', '\0'};
        int v = 0;
        if (!ParseHexString(pair, &v)) return 0;
        out16[i] = static_cast<uint8_t>(v);
    }
    return 1;
}

// 55 is the code of 'A' (65) less 10, so "1F" gives 1 * 16 + 15 = 31. A character that is neither
// letter nor digit counts as 0.
int HexPairToInt(char first, char second) {
    auto val = [](char c) -> int {
        // A lower-case letter counts as its upper-case one: "1a" is 1Ah, not 3Ah.
        if (std::isalpha(static_cast<unsigned char>(c)))
            return std::toupper(static_cast<unsigned char>(c)) - 55;
        if (c >= '0' && c <= '9') return c - '0';
        return 0;
    };
    return val(first) * 16 + val(second);
}

int IsHexChar(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ? 1 : 0;
}

// The bytes are widened before the shift, so a first byte of 80h or more does not reach a sign
// bit. Bytes 12 34 56 78 give 12345678h.
uint32_t ReadBigEndian32(const uint8_t* b) {
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
}

uint16_t ReadBigEndian16(const uint8_t* b) { return static_cast<uint16_t>((b[0] << 8) | b[1]); }

// Swaps the two bytes of each of 12 words, so "1234" becomes "2143". Both bytes are read before
// either is written, which lets input and output be the same buffer.
void SwapWordBytes12(const uint8_t* in24, uint8_t* out24) {
    for (int i = 0; i < 12; ++i) {
        uint8_t a = in24[2 * i], b = in24[2 * i + 1];
        out24[2 * i] = b;
        out24[2 * i + 1] = a;
    }
}

// Bytes 0Ah and FFh give "0x0A 0xFF " and a line break. Each item takes five characters and a
// terminator, which fits the 8-byte buffer.
std::string DumpHexBytes(const uint8_t* bytes, size_t count, int show) {
    std::string line;
    char item[8];
    for (size_t i = 0; i < count; ++i) {
        snprintf(item, sizeof(item), "0x%.2X ", bytes[i]);
        line += item;
    }
    line += "\r\n";
    if (show == 1)
        mp::ShowMessage(line, "", mp::MB_OK);
    else
        mp::DebugOutput(line);
    return line;
}

const char* GetFlashClockText(int code) {
    struct Entry {
        int code;
        const char* text;
    };
    static const Entry kTable[] = {
        {18, "225MHz"},    {20, "250MHz"},    {22, "275MHz"},    {24, "300MHz"},
        {26, "325MHz"},    {28, "350MHz"},    {30, "375MHz"},    {32, "400MHz"},
        {34, "425MHz"},    {36, "450MHz"},    {38, "475MHz"},    {40, "500MHz"},
        {42, "525MHz"},    {44, "550MHz"},    {146, "112.5MHz"}, {148, "125MHz"},
        {150, "137.5MHz"}, {152, "150MHz"},   {154, "162.5MHz"}, {156, "175MHz"},
        {158, "187.5MHz"}, {160, "200MHz"},   {162, "212.5MHz"}, {274, "56.25MHz"},
        {276, "62.5MHz"},  {278, "68.75MHz"}, {280, "75MHz"},    {282, "81.25MHz"},
        {284, "87.5MHz"},  {286, "93.75MHz"}, {288, "100MHz"},   {402, "28.125MHz"},
        {404, "31.25MHz"}, {408, "37.5MHz"},  {412, "43.75MHz"}, {416, "50MHz"},
    };
    for (const auto& e : kTable)
        if (e.code == code) return e.text;
    // An unknown code gets the same text as code 32, so the result is never null but does not show
    // that the code was known.
    return "400MHz";
}

int CountBits(uint32_t value) { return __builtin_popcount(value); }

// The station was written for Windows; on this platform the version checks answer as the
// supported Windows releases (Windows 7 and later) would.
int IsVistaOrLater() {
    mp::DebugOutput("Win vista or later version\n");
    return 1;
}

int IsWin8OrLater() {
    mp::DebugOutput("OS Major=10, Minor=0, bSuccess=1\n");
    return 1;
}

// out13 must hold 13 bytes: up to 12 characters and the terminator. It is left unchanged when no
// adapter address is found.
int GetFirstMacAddress(char* out13) {
    std::string mac;
    if (!mp::FirstAdapterMac(&mac)) return 0;
    CopyBounded(out13, 13, mac.c_str());
    return 1;
}

// Shuffles a table of byte values and copies out the first count entries. When range equals count
// and is at most 256, swaps stay inside that part, so the output holds each value from 0 to count
// - 1 exactly once.
void MakeRandomByteOrder(int range, int count, uint8_t* out) {
    uint8_t table[512];
    for (int i = 0; i < 512; ++i) table[i] = static_cast<uint8_t>(i % 256);
    // The seed is the clock in whole seconds, so two calls within the same second with the same
    // arguments give the same order.
    mp::Srand(static_cast<uint32_t>(mp::GetClock().UnixSeconds()));
    for (int i = 0; i < count; ++i) {
        int r = range > 0 ? mp::Rand() % range : 0;
        if (r < 512 && i < 512) {
            uint8_t t = table[i];
            table[i] = table[r];
            table[r] = t;
        }
    }
    // The table holds 512 bytes; a larger count copies what there is.
    if (count > 0) memcpy(out, table, static_cast<size_t>(count < 512 ? count : 512));
}

// The extension is passed without its dot and compared without regard to case: "log" with "txt"
// becomes "log.txt", while "LOG.TXT" stays as it is.
std::string EnsureFileExtension(const std::string& name, const std::string& extension) {
    std::string suffix = "." + extension;
    if (name.size() >= suffix.size() &&
        strcasecmp(name.c_str() + name.size() - suffix.size(), suffix.c_str()) == 0)
        return name;
    return name + suffix;
}

int SumInts(const int* values, int count) {
    int s = 0;
    for (int i = 0; i < count; ++i) s += values[i];
    return s;
}

// Accepts text that starts with eight lines of 12 characters, separated by CR LF. The last line
// needs no break, so the shortest match is 8 * 12 + 7 * 2 = 110 characters. Anything after the
// eighth line is not examined.
int IsTwelveCharLineList(const char* text) {
    size_t len = strnlen(text, 1024);
    int breaks = 0;
    for (size_t i = 0; i + 1 < len; ++i)
        if (text[i] == '\r' && text[i + 1] == '\n') ++breaks;
    if (breaks < 7) return 0;
    if (len < 14 || text[12] != '\r') return 0;
    for (int line = 0; line < 8; ++line) {
        // A line takes 12 characters and two for its break, so the line with index 3 starts at 42.
        size_t base = static_cast<size_t>(line) * 14;
        for (size_t k = 0; k < 12; ++k) {
            // Only a lower bound is tested: blanks, commas and line breaks fail, while letters
            // pass along with digits.
            if (base + k >= len || static_cast<unsigned char>(text[base + k]) < '0') return 0;
        }
        if (line < 7 && (base + 13 >= len || text[base + 12] != '\r' || text[base + 13] != '\n'))
            return 0;
    }
    return 1;
}

int HexCharToValue(char c) {
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    if (c == 64 || (c > 'F' && static_cast<unsigned char>(c) <= 127)) return 0;
    return c - '0';
}

// Gives upper-case digits, so 11 becomes 'B'. A value outside 0 to 15 gives the null character,
// which would end a string built from it.
char ValueToHexChar(int value) {
    if (value >= 0 && value <= 9) return static_cast<char>('0' + value);
    if (value >= 10 && value <= 15) return static_cast<char>('A' + value - 10);
    return 0;
}

// Reads the file and discards the data, so one that exists but cannot be read, or exceeds
// kMaxWholeFile, also brings up the warning.
int CheckFileReadable(const char* path) {
    if (path && mp::FileExists(path)) {
        std::vector<uint8_t> probe;
        if (mp::ReadFileBytes(path, &probe, kMaxWholeFile) == mp::ReadResult::kOk) return 1;
    }
    char text[600];
    snprintf(text, sizeof(text), "Open File Error: %s", Bounded(path, 520).c_str());
    mp::ShowMessage(text, "Warning", mp::MB_OK);
    return 0;
}

// Appends to one file per day, named after the local date. Any receive value other than 1 is
// logged as a send.
void WriteRs232Log(int receive, int number, const char* message) {
    mp::LocalDateTime t = mp::LocalNow();
    char name[64];
    snprintf(name, sizeof(name), "\\Log file\\%.4d%.2d%.2d_RS232.txt", t.year, t.month, t.day);
    char head[160];
    snprintf(head, sizeof(head),
             receive == 1 ? "************%d Rivten Receive %.4d/%.2d/%.2d %.2d:%.2d:%.2d**********\r\n"
                          : "************%d Rivten Send %.4d/%.2d/%.2d %.2d:%.2d:%.2d**********\r\n",
             number, t.year, t.month, t.day, t.hour, t.minute, t.second);
    // The entry is built whole and appended in one call, so heading, message and closing line are
    // written together. The message is cut at 4096 characters, and null leaves it empty.
    std::string block = head;
    block += "**Message: ";
    block += Bounded(message, 4096);
    block += "\r\n****************************************************\r\n\r\n";
    mp::AppendFileBytes(mp::ProgramPath(name), block.data(), block.size());
}
