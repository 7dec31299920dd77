#include "device/serial_rules.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <utility>

#include "device/utilities.h"
#include "platform/clock.h"
#include "platform/msvc_rand.h"
#include "platform/paths.h"
#include "platform/profile.h"

uint8_t g_WWN16Table[16] = {};

namespace {

// Templates longer than this are read only this far; no configuration comes near it.
constexpr int kTemplateLimit = 63;

int BoundedLength(int length) {
    if (length < 0) return 0;
    return length > kSerialMaxLength ? kSerialMaxLength : length;
}

// Template character at p, or NUL past the template's end (a short template never reads
// beyond its own text).
char TemplateAt(const char* t, int tlen, int p) { return p < tlen ? t[p] : '\0'; }

bool IsCountDigit(char c, char highest) { return c >= '0' && c <= highest; }

// Week of the year, weeks starting on Sunday, days before the first Sunday in week 0 ("%U").
int SundayWeekOfYear(const mp::LocalDateTime& d) { return (d.yearDay + 7 - d.weekday) / 7; }

bool IsUpperHexText(const std::string& s, size_t digits) {
    if (s.size() != digits) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return false;
    return true;
}

std::string Trimmed(std::string s) {
    while (!s.empty() && isspace(static_cast<unsigned char>(s.back()))) s.pop_back();
    size_t b = 0;
    while (b < s.size() && isspace(static_cast<unsigned char>(s[b]))) ++b;
    return s.erase(0, b);
}

std::string UpperTrimmed(std::string s) {
    s = Trimmed(std::move(s));
    for (char& c : s) c = static_cast<char>(toupper(static_cast<unsigned char>(c)));
    return s;
}

// The serial's length as the caller states it, cut at its NUL; the WWN rules take characters
// from its end, so a serial shorter than its stated length must not contribute NULs.
int SerialTextLength(const char* serial, int length) {
    if (!serial) return 0;
    return static_cast<int>(strnlen(serial, BoundedLength(length)));
}

// The prefix followed by as many of the serial's last characters as fill 16; no NUL.
int WritePrefixAndTail(const char* prefix, const char* serial, int length, char* out) {
    const int p = static_cast<int>(strlen(prefix));
    const int tail = kWwnTextLength - p;
    const int n = SerialTextLength(serial, length);
    if (!out || p == 0 || n < tail) return 0;
    memcpy(out, prefix, p);
    memcpy(out + p, serial + n - tail, tail);
    return 1;
}

int WriteTrelbyWwn(uint32_t low, char* out) {
    WwnRuleSettings s;
    LoadWwnRuleSettings(&s);
    if (!s.trelbyHighSet || !out) return 0;
    snprintf(out, kWwnTextLength + 1, "%08X%08X", s.trelbyHigh, low);
    return 1;
}

}  // namespace

int IsCharInSet(const char* set, char c, int count) {
    if (!set) return 0;
    for (int i = 0; i < count && set[i] != '\0'; ++i)
        if (set[i] == c) return 1;
    return 0;
}

int ApplySerialTemplate(char* serial, const char* serialTemplate, int length, int windowStart,
                        int windowEnd, int dateCodes, int hexRadix, char fillChar,
                        int hexLetterCount, const char* hexLetters) {
    if (!serial) return 1;
    const char* t = serialTemplate ? serialTemplate : "";
    const int tlen = static_cast<int>(strnlen(t, kTemplateLimit));
    const int n = BoundedLength(length);
    const char highest = hexRadix ? 'F' : '9';

    // Work on a copy as wide as the template so a date run can be laid out whole before the
    // serial's length cuts it.
    char work[kTemplateLimit + 1] = {};
    memcpy(work, serial, strnlen(serial, n));

    if (!dateCodes) {
        for (int p = 0; p < n; ++p) {
            if (p >= tlen) continue;  // no template character: keep the serial's
            const char tc = t[p];
            if (tc != '#')
                work[p] = tc;
            else if (!IsCountDigit(work[p], highest))
                work[p] = fillChar;
        }
    } else {
        // Window positions, 0-based inclusive, limited to the template's own text.
        const int first = (windowStart < 1 ? 1 : windowStart) - 1;
        const int last = (windowEnd > tlen ? tlen : windowEnd) - 1;
        const mp::LocalDateTime now = mp::LocalNow();
        const struct {
            char letter;
            int value;
        } fields[] = {{'Y', now.year}, {'M', now.month},
                      {'D', now.day},  {'W', SundayWeekOfYear(now)},
                      {'H', now.hour}, {'N', now.minute}};
        for (const auto& f : fields) {
            int count = 0, at = -1, hex = 0;
            for (int p = first; p <= last; ++p) {
                char c = t[p];
                if (toupper(static_cast<unsigned char>(c)) != f.letter) continue;
                if (at < 0) at = p;
                ++count;
                if (IsCharInSet(hexLetters, c, hexLetterCount)) hex = 1;
            }
            if (count == 0) continue;
            char text[16];
            snprintf(text, sizeof(text), hex ? "%X" : "%d", f.value);
            const int tl = static_cast<int>(strlen(text));
            // Right-aligned into the contiguous run that starts at the first occurrence; the
            // run ends at or before the letter's last occurrence, so inside the window.
            for (int i = 0; i < count; ++i)
                work[at + count - 1 - i] = i < tl ? text[tl - 1 - i] : '0';
        }
        for (int p = 0; p < n; ++p) {
            char tc = TemplateAt(t, tlen, p);
            if (tc == '#') {
                if (!IsCountDigit(work[p], highest)) work[p] = fillChar;
            } else if ((p < windowStart - 1 || p > windowEnd - 1) && p < tlen) {
                work[p] = tc;
            }
        }
    }
    memcpy(serial, work, n);
    serial[n] = '\0';
    return 1;
}

int ApplySerialTemplate(char* serial, int length, const SerialTemplate& t, int hexRadix,
                        char fillChar) {
    return ApplySerialTemplate(serial, t.text, length, t.windowStart, t.windowEnd, t.dateCodes,
                               hexRadix, fillChar, t.hexLetterCount, t.hexLetters);
}

void IncrementSerialNumber(int hexRadix, char* serial, const char* serialTemplate) {
    if (!serial) return;
    const char* t = serialTemplate ? serialTemplate : "";
    const int tlen = static_cast<int>(strnlen(t, kTemplateLimit));
    const int highest = hexRadix ? 'F' : '9';
    char work[kSerialMaxLength + 1] = {};
    const int n = static_cast<int>(strnlen(serial, kSerialMaxLength));
    memcpy(work, serial, n);
    for (int p = n - 1; p >= 0; --p) {
        if (TemplateAt(t, tlen, p) != '#') continue;
        int c = static_cast<signed char>(work[p]);
        c = (hexRadix && c == '9') ? 'A' : c + 1;
        if (c > highest) {
            work[p] = '0';  // carry to the next counting position on the left
            continue;
        }
        work[p] = static_cast<char>(c);
        break;
    }
    memcpy(serial, work, n);
}

void IncrementSerialDecimal(char* serial, const char* serialTemplate) {
    IncrementSerialNumber(0, serial, serialTemplate);
}

void IncrementSerialHex(char* serial, const char* serialTemplate) {
    IncrementSerialNumber(1, serial, serialTemplate);
}

int IsSerialAtOrPastEnd(const char* current, const char* end, int length) {
    if (!current || !end) return 1;
    for (int i = 0; i < length; ++i) {
        const signed char a = static_cast<signed char>(current[i]);
        const signed char b = static_cast<signed char>(end[i]);
        if (a < b) return 0;
        if (a > b) return 1;
        if (a == 0) break;  // both texts end here: equal
    }
    return 1;
}

int MakeRandomSerial(char* out, int length, int seed) {
    if (!out) return 1;
    const int n = BoundedLength(length);
    mp::Srand(static_cast<uint32_t>(seed + mp::GetClock().UnixSeconds()));
    // Each port discards a different number of draws so ports started in the same second differ.
    const long long discard = static_cast<long long>(n) * seed;
    for (long long i = 0; i < discard; ++i) mp::Rand();
    for (int i = 0; i < n; ++i) {
        int r = mp::Rand() % 36;
        out[i] = static_cast<char>(r < 26 ? 'A' + r : '0' + (r - 26));
    }
    out[n] = '\0';
    return 1;
}

void LoadWwnRuleSettings(WwnRuleSettings* out) {
    if (!out) return;
    *out = WwnRuleSettings();
    const std::string file = mp::ProgramPath("\\RAR_UD\\Setting.set");
    std::string gesto = UpperTrimmed(mp::ProfileString(file, kWwnRuleSection, "GestoWwnPrefix"));
    std::string rxb = UpperTrimmed(mp::ProfileString(file, kWwnRuleSection, "RxbWwnPrefix"));
    std::string high = UpperTrimmed(mp::ProfileString(file, kWwnRuleSection, "TrelbyWwnHigh"));
    if (IsUpperHexText(gesto, 7))
        CopyBounded(out->gestoPrefix, sizeof(out->gestoPrefix), gesto.c_str());
    if (IsUpperHexText(rxb, 8)) CopyBounded(out->rxbPrefix, sizeof(out->rxbPrefix), rxb.c_str());
    if (IsUpperHexText(high, 8)) {
        out->trelbyHigh = static_cast<uint32_t>(std::stoul(high, nullptr, 16));
        out->trelbyHighSet = 1;
    }
    const struct {
        const char* key;
        char* out;
    } legacy[] = {{"WWNPrefixSerial9", out->prefixSerial9},
                  {"WWNPrefixSerialDigits", out->prefixSerialDigits},
                  {"WWNPrefixSerialTail", out->prefixSerialTail}};
    for (const auto& k : legacy) {
        const std::string v = UpperTrimmed(mp::ProfileString(file, kWwnRuleSection, k.key));
        if (IsUpperHexText(v, 7)) CopyBounded(k.out, 8, v.c_str());
    }
}

int MakeGestoWWN(const char* serial, int length, char* out) {
    WwnRuleSettings s;
    LoadWwnRuleSettings(&s);
    return WritePrefixAndTail(s.gestoPrefix, serial, length, out);
}

int MakeRXBWWN(const char* serial, int length, char* out) {
    WwnRuleSettings s;
    LoadWwnRuleSettings(&s);
    return WritePrefixAndTail(s.rxbPrefix, serial, length, out);
}

int MakeTrelbyWWNFromDecimal(const char* serial, int /*length*/, char* out) {
    uint32_t value = 0;  // the leading digits, modulo 2^32
    for (int i = 0; serial && i < kSerialMaxLength && serial[i] >= '0' && serial[i] <= '9'; ++i)
        value = value * 10u + static_cast<uint32_t>(serial[i] - '0');
    return WriteTrelbyWwn(value, out);
}

int MakeTrelbyWWNFromHex(const char* serial, int /*length*/, char* out) {
    if (!serial) return 0;
    // Characters past the serial's end count as NUL, which HexPairToInt reads as 0.
    char head[8] = {};
    memcpy(head, serial, strnlen(serial, sizeof(head)));
    uint32_t value = 0;
    for (int i = 0; i < 8; i += 2)
        value = value * 256u + static_cast<uint32_t>(HexPairToInt(head[i], head[i + 1]));
    return WriteTrelbyWwn(value, out);
}

int LoadWWNIni() {
    char value[64] = {};
    const std::string file = mp::ProgramPath("\\WWN.ini");
    GetPrivateProfileString("WWN", "WWN16", "", value, sizeof(value), file.c_str());
    if (value[0] == '\0') return 0;
    uint8_t table[16];
    int count = 0;
    const char* p = value;
    while (true) {
        const char* comma = strchr(p, ',');
        std::string trimmed = Trimmed(comma ? std::string(p, comma - p) : std::string(p));
        if (count >= 16 || !IsUpperHexText(trimmed, 2)) return 0;
        table[count++] = static_cast<uint8_t>(HexPairToInt(trimmed[0], trimmed[1]));
        if (!comma) break;
        p = comma + 1;
    }
    if (count != 16) return 0;
    memcpy(g_WWN16Table, table, sizeof(table));
    return 1;
}
