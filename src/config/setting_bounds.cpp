/*
 * Decides whether settings are usable by a run and words the refusal for the operator. Plain
 * numbers go through InBound and BoundMessage, and a first serial is compared with its mask. The
 * copy-compare settings take two steps: ReadCopyCompareInput gathers them from the configuration
 * file, then CheckCopyCompareInput judges the gathered struct. The second step reads no
 * configuration itself, so it can also judge values that are not saved yet, but it does look at
 * the pattern files on disk. Problems come back as text or as a verdict; only CheckBound shows a
 * message itself.
 */
#include "config/setting_bounds.h"

#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <utility>

#include "config/config_file.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

const SettingBound kTimeoutBound = {"TIMEOUT", 0, 999999};
// The stored number is the length minus 10, so 0 to 10 covers serials of 10 to 20 characters.
const SettingBound kSerialLengthBound = {"SNLEN", 0, 10};
const SettingBound kCopyCompareTypeBound = {"COPYCOMPARETYPE", 0, 1};
const SettingBound kCopyComparePercentBound = {"COPYCOMPAREPERCENTAGE", 0, 100};
const SettingBound kCopyCompareTenMbBound = {"COPYCOMPAREPERCENTAGEMB", 0, 100};
// The low end is 1, so a missing key, which ReadCopyCompareInput reads as 0, falls outside.
const SettingBound kCopyCompareSectorsBound = {"COPYCOMPARELBACOUNT", 1, 128};

std::string BoundMessage(const SettingBound& b) {
    char text[160];
    std::snprintf(text, sizeof text, "Please Check [TEST] %s Value(Only support %lld ~ %lld) !!\n",
                  b.key, b.low, b.high);
    return text;
}

int CheckBound(const SettingBound& b, long long value) {
    if (InBound(b, value)) return 1;
    mp::ShowMessage(BoundMessage(b), "ERROR");
    return 0;
}

std::string CountedSerialProblem(int rule, const char* begin, const std::string& mask, int length,
                                 bool hexCount, const std::string& configPath) {
    // Rules that do not count from SERIALBEGIN leave before the tests, so a null or empty begin is
    // no problem for them.
    if (!SerialRuleCountsFromBegin(rule)) return {};
    const std::string value = begin ? begin : "";
    const char highest = hexCount ? 'F' : '9';
    bool fits = !value.empty() && static_cast<int>(value.size()) <= length;
    // Only the '#' positions are tested; other mask characters are not compared with the value.
    // With decimal counting, mask "AB##" and length 4, "AB07" fits, while "AB0" fails at p = 3
    // because the value has already ended.
    for (int p = 0; fits && p < length && p < static_cast<int>(mask.size()); ++p)
        if (mask[static_cast<size_t>(p)] == '#')
            fits = p < static_cast<int>(value.size()) && value[static_cast<size_t>(p)] >= '0' &&
                   value[static_cast<size_t>(p)] <= highest;
    if (fits) return {};
    char text[512];
    std::snprintf(text, sizeof text,
                  "Please Check [TEST] SERIALBEGIN Value(%s: at most %d characters, a digit at "
                  "every '#' of SERIALMASK %s) in %s !!\n",
                  !begin          ? "missing"
                  : value.empty() ? "empty"
                                  : value.c_str(),
                  length, mask.c_str(), mp::NativePath(configPath).c_str());
    return text;
}

CopyCompareInput ReadCopyCompareInput(const std::string& configPath) {
    const mp::ProfileSnapshot f(configPath);
    CopyCompareInput in;
    in.spanType = f.GetInt("TEST", "COPYCOMPARETYPE", 0);
    in.percent = f.GetInt("TEST", "COPYCOMPAREPERCENTAGE", 0);
    in.tenMbUnits = f.GetInt("TEST", "COPYCOMPAREPERCENTAGEMB", 0);
    in.sectorsPerTransfer = f.GetInt("TEST", "COPYCOMPARELBACOUNT", 0);
    // The run keeps 63 characters of the schedule.
    char order[64] = {};
    f.GetString("TEST", "COPYCOMPAREPATTERNORDER", "", order, sizeof order);
    in.schedule = order;
    in.patterns = LoadCopyComparePatternTable(configPath);
    const std::vector<std::string> files = LoadCopyCompareFiles(configPath);
    // Names that are not there stay empty, which the check reports as a missing file when the
    // schedule asks for one.
    for (size_t i = 0; i < 3 && i < files.size(); ++i) in.files[i] = files[i];
    return in;
}

namespace {

const char* const kFileKeys[3] = {"Customize1", "Customize2", "Customize3"};

CopyCompareVerdict Refuse(CopyCompareFault fault, std::string message) {
    return {fault, std::move(message)};
}

// Span kind, span and sector count share the fault kSpan; the key in the message tells them apart.
CopyCompareVerdict RefuseBound(const SettingBound& b) {
    return Refuse(CopyCompareFault::kSpan, BoundMessage(b));
}

// Upper case only: 'a' gives -1 and so does a separator such as a comma, and the schedule is
// refused.
int PatternDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

}  // namespace

CopyCompareVerdict CheckCopyCompareInput(const CopyCompareInput& in) {
    if (!InBound(kCopyCompareTypeBound, in.spanType)) return RefuseBound(kCopyCompareTypeBound);
    // Only the setting of the chosen kind counts: kind 0 with percent 50 passes even if tenMbUnits
    // holds 500. The kind must be checked before this line, or a kind of 2 would be judged by
    // tenMbUnits.
    const SettingBound& span = in.spanType == 0 ? kCopyComparePercentBound : kCopyCompareTenMbBound;
    if (!InBound(span, in.spanType == 0 ? in.percent : in.tenMbUnits)) return RefuseBound(span);
    // A pass that moves sectors needs a sector count: every schedule character, and the
    // clean-up's one pass (with or without a schedule) over a span that is not 0.
    const int spanSetting = in.spanType == 0 ? in.percent : in.tenMbUnits;
    if ((!in.schedule.empty() || spanSetting != 0) &&
        !InBound(kCopyCompareSectorsBound, in.sectorsPerTransfer))
        return RefuseBound(kCopyCompareSectorsBound);

    // An empty table gives highest 0, 5 entries give 4, and 20 entries are capped at 12 (C).
    const int listed = static_cast<int>(in.patterns.size());
    // Pattern 0 is always there; a schedule names patterns up to C (D and E hold no pattern).
    const int highest = std::min(std::max(listed - 1, 0), 0xC);
    char text[320];
    for (char c : in.schedule) {
        const int digit = PatternDigit(c);
        if (digit < 0 || digit > highest) {
            std::snprintf(text, sizeof text,
                          "Please Check [TEST] COPYCOMPAREPATTERNORDER Value(Only support the "
                          "patterns 0 ~ %X of [CopyCmpPattern]) !!\n",
                          highest);
            return Refuse(CopyCompareFault::kPattern, text);
        }
        const int file = CopyComparePatternFileIndex(c);
        if (file >= 0) {
            const std::string path = CopyComparePatternFilePath(in.files[file]);
            // An empty name is refused without asking stat, and a folder fails S_ISREG, so both
            // count as a missing file.
            struct stat st = {};
            const bool opens =
                !in.files[file].empty() && stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode);
            if (!opens || st.st_size == 0) {
                std::snprintf(text, sizeof text,
                              "Please Check [CopyCmpPattern] %s: the pattern file %s %s !!\n",
                              kFileKeys[file], in.files[file].empty() ? "(none)" : path.c_str(),
                              opens ? "is empty" : "can't be opened");
                return Refuse(opens ? CopyCompareFault::kFileEmpty : CopyCompareFault::kFileMissing,
                              text);
            }
            continue;
        }
        // After the digit and file tests only 0 to 8 and C are left, so the entry used as an index
        // below is not negative.
        const int entry = c == '0' ? 0 : CopyCompareFillEntry(c);
        if (entry >= listed) continue;  // pattern 0 without a table entry: zeros
        const int value = in.patterns[static_cast<size_t>(entry)];
        // A list text ("0-255", "CustomizeN") holds no byte to fill with, except in slot 0.
        const bool listText = value >= kPatternAllBytes && value <= kPatternAllBytes + 3;
        if (value < 0 || (entry > 0 && listText)) {
            std::snprintf(text, sizeof text,
                          "Please Check [CopyCmpPattern] %d Value(Only support a byte in "
                          "hexadecimal for pattern %X) !!\n",
                          entry, entry);
            return Refuse(CopyCompareFault::kPattern, text);
        }
    }
    // An empty schedule also ends here, without a look at the pattern table or the files.
    return {};
}
