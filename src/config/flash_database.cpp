#include "config/flash_database.h"

#include <cmath>
#include <cstdio>
#include <cstring>

#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

FlashGeometry g_FlashGeometry = {};

namespace {

// A database is a few hundred kilobytes; anything far larger is not one.
constexpr size_t kMaxFlashDbBytes = 32u << 20;

enum Radix { kHex, kDec, kScaled };

// One run of the record table: `count` fields of `width` bytes from `offset`, filled from
// consecutive tokens starting at `token`. A scaled field takes three tokens.
struct FieldRun {
    uint16_t offset;
    uint8_t width;
    uint8_t count;
    uint8_t token;
    Radix radix;
};

constexpr FieldRun kRecordLayout[] = {
    {64, 1, 6, 0, kHex},      {70, 1, 1, 6, kDec},      {71, 1, 1, 7, kDec},
    {72, 4, 1, 8, kDec},      {76, 4, 1, 9, kDec},      {80, 2, 1, 10, kDec},
    {82, 4, 1, 11, kDec},     {86, 4, 1, 12, kDec},     {90, 4, 1, 13, kHex},
    {94, 1, 1, 14, kDec},     {95, 1, 1, 15, kDec},     {96, 1, 2, 16, kDec},
    {98, 1, 1, 18, kHex},     {99, 1, 1, 19, kDec},     {100, 1, 1, 20, kHex},
    {101, 1, 1, 21, kDec},    {102, 1, 2, 22, kHex},    {104, 2, 1, 24, kHex},
    {106, 1, 3, 25, kHex},    {109, 1, 7, 28, kDec},    {116, 1, 4, 35, kHex},
    {120, 1, 1, 39, kDec},    {121, 1, 2, 40, kDec},    {123, 1, 4, 42, kHex},
    {127, 2, 1, 46, kScaled}, {129, 1, 3, 49, kHex},    {176, 1, 3, 52, kHex},
    {179, 1, 8, 55, kHex},    {187, 2, 1, 63, kHex},    {189, 1, 1, 64, kHex},
    {190, 1, 2, 65, kHex},    {192, 2, 1, 67, kScaled}, {194, 1, 1, 70, kHex},
};

bool IsSeparator(char c) { return c == ' ' || c == '\t' || c == ','; }

// Splits a line into at most kFlashInfoTokens tokens; later tokens are ignored.
std::vector<std::string_view> Tokens(const char* line) {
    std::vector<std::string_view> out;
    const char* p = line;
    while (*p && out.size() < static_cast<size_t>(kFlashInfoTokens)) {
        while (*p && IsSeparator(*p)) ++p;
        const char* b = p;
        while (*p && !IsSeparator(*p)) ++p;
        if (p > b) out.emplace_back(b, static_cast<size_t>(p - b));
    }
    return out;
}

// The number at the start of a token, wrapping so the low-order bytes survive any length.
// Text that is not a number reads as 0, as the line's readers have always taken it.
uint64_t ParseNumber(std::string_view t, bool hex) {
    size_t i = 0;
    bool neg = false;
    if (!hex && i < t.size() && (t[i] == '-' || t[i] == '+')) neg = t[i++] == '-';
    if (hex && t.size() >= 2 && t[0] == '0' && (t[1] == 'x' || t[1] == 'X')) i = 2;
    uint64_t v = 0;
    for (; i < t.size(); ++i) {
        char c = t[i];
        int d;
        if (c >= '0' && c <= '9')
            d = c - '0';
        else if (hex && c >= 'a' && c <= 'f')
            d = c - 'a' + 10;
        else if (hex && c >= 'A' && c <= 'F')
            d = c - 'A' + 10;
        else
            break;
        v = v * (hex ? 16 : 10) + static_cast<uint64_t>(d);
    }
    return neg ? ~v + 1 : v;
}

// token_a x 10^token_c + token_b x 10^(token_c - 2), cut toward zero. A result no integer can
// hold (a wild exponent) is stored as 0 rather than converted undefined.
uint64_t ScaledValue(std::string_view a, std::string_view b, std::string_view c) {
    double exp = static_cast<double>(static_cast<int64_t>(ParseNumber(c, false)));
    double v =
        static_cast<double>(static_cast<int64_t>(ParseNumber(a, false))) * std::pow(10.0, exp) +
        static_cast<double>(static_cast<int64_t>(ParseNumber(b, false))) * std::pow(10.0, exp - 2);
    v = std::trunc(v);
    if (!std::isfinite(v) || std::fabs(v) >= 9.2e18) return 0;
    return static_cast<uint64_t>(static_cast<int64_t>(v));
}

void Store(uint8_t* at, uint8_t width, uint64_t value) {
    for (uint8_t i = 0; i < width; ++i) at[i] = static_cast<uint8_t>(value >> (8 * i));
}

}  // namespace

uint16_t FlashInfoRecord::U16(size_t offset) const {
    return static_cast<uint16_t>(bytes[offset] | (bytes[offset + 1] << 8));
}

uint32_t FlashInfoRecord::U32(size_t offset) const {
    return static_cast<uint32_t>(bytes[offset]) | (static_cast<uint32_t>(bytes[offset + 1]) << 8) |
           (static_cast<uint32_t>(bytes[offset + 2]) << 16) |
           (static_cast<uint32_t>(bytes[offset + 3]) << 24);
}

void SetFlashGeometry(const FlashInfoRecord& r) {
    FlashGeometry g;
    g.valueA = r.bytes[71];
    g.valueB = r.U16(80);
    g.aTimesB = static_cast<uint32_t>(g.valueA) * g.valueB;
    g.valueC = r.bytes[95];
    g.dTimesC = r.U32(82) * g.valueC;
    g.valueE = r.bytes[94];
    g.valueF = r.bytes[120];
    g_FlashGeometry = g;
}

void ParseFlashInfoLine(FlashInfoRecord* record, const char* line, int idOnly) {
    if (!record || !line) return;
    const std::vector<std::string_view> tokens = Tokens(line);
    for (const FieldRun& run : kRecordLayout) {
        for (uint8_t i = 0; i < run.count; ++i) {
            const size_t token = run.token + i;
            const size_t needed = run.radix == kScaled ? token + 3 : token + 1;
            if (needed > tokens.size()) continue;
            uint64_t value;
            if (run.radix == kScaled)
                value = ScaledValue(tokens[token], tokens[token + 1], tokens[token + 2]);
            else
                value = ParseNumber(tokens[token], run.radix == kHex);
            Store(record->bytes + run.offset + i * run.width, run.width, value);
        }
        if (idOnly) return;  // the ID bytes are the first run
    }
    SetFlashGeometry(*record);
}

int FindFlashDbSection(const std::string& dbPath, std::string* section, std::string* problem) {
    const auto refuse = [&](const std::string& text) {
        if (problem)
            *problem = text;
        else
            mp::ShowMessage(text, "ERROR");
        return 0;
    };
    if (problem) problem->clear();
    std::string text;
    if (mp::ReadFileText(dbPath, &text, kMaxFlashDbBytes) != mp::ReadResult::kOk)
        return refuse("Can't find " + mp::NativePath(dbPath) + " file, please check.");
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string::npos) end = text.size();
        std::string_view line(text.data() + pos, end - pos);
        pos = end + 1;
        if (line.find(kFlashDbTag) == std::string_view::npos) continue;
        // The name is between the first '[' and the first ']' of the tag line. A tag line
        // with no '[' before its ']' names no section; it is refused like a missing tag.
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        line = line.substr(0, line.find(']'));
        size_t open = line.find('[');
        if (open == std::string_view::npos) break;
        std::string_view name = line.substr(open + 1);
        if (name.size() > kFlashNameSize - 1) name = name.substr(0, kFlashNameSize - 1);
        section->assign(name);
        return 1;
    }
    return refuse(std::string("It's not TY4810 flash database.\r\nCan't find  ") + kFlashDbTag +
                  "  string at " + mp::NativePath(dbPath) + " file.");
}

std::vector<FoundFlash> MatchFlashParts(const std::string& dbPath, int useBeta,
                                        const uint8_t* flashId, std::string* problem) {
    std::vector<FoundFlash> found;
    std::string section;
    if (!FindFlashDbSection(dbPath, &section, problem)) return found;
    // One read of the database serves the up to 700 name and info-line look-ups.
    const mp::ProfileSnapshot db(dbPath);
    const char letter = useBeta == 1 ? 'B' : 'A';
    std::vector<char> value(kFlashInfoLineSize);
    for (int i = 0; i < kMaxFlashParts; ++i) {
        char key[16];
        snprintf(key, sizeof key, "%c%d", letter, i);
        char name[kFlashInfoLineSize];
        if (db.GetString(section.c_str(), key, "", name, sizeof name) == 0) continue;
        if (strncmp(name, "[END]", 5) == 0) break;
        if (flashId) {
            if (db.GetString(section.c_str(), name, "", value.data(),
                             static_cast<uint32_t>(value.size())) == 0)
                continue;
            FlashInfoRecord scratch = {};
            ParseFlashInfoLine(&scratch, value.data(), 1);
            if (memcmp(scratch.Id(), flashId, 6) != 0) continue;
        }
        FoundFlash entry = {};
        entry.index = i;
        CopyBounded(entry.name, sizeof entry.name, name);
        found.push_back(entry);
    }
    return found;
}
