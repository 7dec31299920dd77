#include "app/start_checks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/message_sink.h"
#include "platform/profile.h"

namespace {

// The Parameter page's "Fail TimeOut" edit takes 6 digits: seconds 0 to 999999.
constexpr long long kTimeoutHigh = 999999;
// The "SN Length" list offers 10 to 20 characters, stored as the length minus 10.
constexpr long long kSerialLengthHigh = 10;
// The copy-compare dialog's sector counts and the page's two span track bars.
constexpr long long kCopyCompareSectorsHigh = 128;
constexpr long long kCopyCompareSpanHigh = 100;
// Pattern order digits: one upper-case hexadecimal digit per pass, patterns 0 to 14.
constexpr int kCopyComparePatternsHigh = 14;

const char* FileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

void RefuseRange(const char* key, long long low, long long high) {
    char text[160];
    std::snprintf(text, sizeof text, "Please Check [TEST] %s Value(Only support %lld ~ %lld) !!\n",
                  key, low, high);
    mp::ShowMessage(text, "ERROR");
}

// A [TEST] value the Parameter page could have written: missing (its default applies) or a
// number from low to high. Else shows the key and its range and gives 0.
int CheckRange(const std::string& configPath, const char* key, long long low, long long high) {
    const std::string value = mp::ProfileString(configPath, "TEST", key, "");
    if (value.empty()) return 1;
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(value.c_str(), &end, 10);
    if (errno != ERANGE && end != value.c_str() && number >= low && number <= high) return 1;
    RefuseRange(key, low, high);
    return 0;
}

int PatternDigit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The copy-compare values a run reads when the test is on: each would otherwise fail every
// port only after its firmware and identity were written and its serial used.
int CheckCopyCompare(const std::string& configPath) {
    if (mp::ProfileInt(configPath, "TEST", "COPYCOMPARE", 1) == 0) return 1;
    if (!CheckRange(configPath, "COPYCOMPARETYPE", 0, 1)) return 0;
    const bool inPercent = mp::ProfileInt(configPath, "TEST", "COPYCOMPARETYPE", 0) == 0;
    if (!CheckRange(configPath, inPercent ? "COPYCOMPAREPERCENTAGE" : "COPYCOMPAREPERCENTAGEMB", 0,
                    kCopyCompareSpanHigh))
        return 0;
    const std::string order =
        mp::ProfileString(configPath, "TEST", "COPYCOMPAREPATTERNORDER", "", 255);
    if (order.empty()) return 1;  // no pass runs
    // Pattern 0 is always there; the others as far as [CopyCmpPattern] lists them.
    int patterns = 1;
    while (patterns <= kCopyComparePatternsHigh &&
           !mp::ProfileString(configPath, "CopyCmpPattern", std::to_string(patterns).c_str(), "")
                .empty())
        ++patterns;
    for (char c : order) {
        const int digit = PatternDigit(c);
        if (digit >= 0 && digit < patterns) continue;
        char text[160];
        std::snprintf(text, sizeof text,
                      "Please Check [TEST] COPYCOMPAREPATTERNORDER Value(Only support the "
                      "patterns 0 ~ %X of [CopyCmpPattern]) !!\n",
                      patterns - 1);
        mp::ShowMessage(text, "ERROR");
        return 0;
    }
    // A missing sector count reads as 0: no transfer could run.
    if (mp::ProfileString(configPath, "TEST", "COPYCOMPARELBACOUNT", "").empty()) {
        RefuseRange("COPYCOMPARELBACOUNT", 1, kCopyCompareSectorsHigh);
        return 0;
    }
    return CheckRange(configPath, "COPYCOMPARELBACOUNT", 1, kCopyCompareSectorsHigh);
}

}  // namespace

int CheckConfigurationForStart(const std::string& configPath) {
    char text[512];
    // Every configuration the Parameter page saves holds [TEST] TIMEOUT and a [CID] section;
    // without them every identity and time-out setting would fall back to defaults that no
    // product uses.
    char keys[64] = {};
    const bool hasCid =
        GetPrivateProfileString("CID", nullptr, "", keys, sizeof keys, configPath.c_str()) != 0;
    if (!hasCid || mp::ProfileString(configPath, "TEST", "TIMEOUT", "").empty()) {
        std::snprintf(text, sizeof text,
                      "The configuration file %s is empty or incomplete: it has no %s. Choose "
                      "another List No. or save this one from the Parameter page.",
                      FileName(configPath), hasCid ? "[TEST] TIMEOUT" : "[CID] section");
        mp::ShowMessage(text, "ERROR");
        return 0;
    }
    return CheckRange(configPath, "TIMEOUT", 0, kTimeoutHigh) &&
           CheckRange(configPath, "SNLEN", 0, kSerialLengthHigh) && CheckCopyCompare(configPath);
}
