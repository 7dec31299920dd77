#include "app/start_checks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "config/setting_bounds.h"
#include "device/switch_block.h"
#include "platform/message_sink.h"
#include "platform/profile.h"

namespace {

const char* FileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
}

// A [TEST] value the Parameter page could have written: missing (its default applies) or a
// number inside the key's bound. Else shows the key and its range and gives 0.
int CheckRange(const std::string& configPath, const SettingBound& bound) {
    const std::string value = mp::ProfileString(configPath, "TEST", bound.key, "");
    if (value.empty()) return 1;
    errno = 0;
    char* end = nullptr;
    const long long number = std::strtoll(value.c_str(), &end, 10);
    if (errno != ERANGE && end != value.c_str() && InBound(bound, number)) return 1;
    mp::ShowMessage(BoundMessage(bound), "ERROR");
    return 0;
}

// The copy-compare values a run reads when the test is on, checked exactly as the step checks
// them: each would otherwise fail every port only after its firmware and identity were written
// and its serial used.
int CheckCopyCompare(const std::string& configPath) {
    if (mp::ProfileInt(configPath, "TEST", "COPYCOMPARE", 1) == 0) return 1;
    // A text the page never writes (junk, a number beyond an int) is refused by its key.
    const CopyCompareInput in = ReadCopyCompareInput(configPath);
    const bool inPercent = in.spanType == 0;
    const bool transfers = !in.schedule.empty() || (inPercent ? in.percent : in.tenMbUnits) != 0;
    if (!CheckRange(configPath, kCopyCompareTypeBound) ||
        !CheckRange(configPath, inPercent ? kCopyComparePercentBound : kCopyCompareTenMbBound) ||
        (transfers && !CheckRange(configPath, kCopyCompareSectorsBound)))
        return 0;
    const CopyCompareVerdict verdict = CheckCopyCompareInput(in);
    if (verdict.fault == CopyCompareFault::kNone) return 1;
    mp::ShowMessage(verdict.message, "ERROR");
    return 0;
}

// The counting rules start from SERIALBEGIN: one the template would cut or zero, or none at all,
// is refused by name before a drive gets a serial.
int CheckSerialBegin(const std::string& configPath) {
    const int rule = mp::ProfileInt(configPath, "TEST", "SNRULE", 0);
    const int length = mp::ProfileInt(configPath, "TEST", "SNLEN", 0) + 10;
    const std::string mask =
        mp::ProfileString(configPath, "TEST", "SERIALMASK", "AA##################", 20);
    const bool stored = mp::ProfileHasKey(configPath, "TEST", "SERIALBEGIN");
    const std::string begin = mp::ProfileString(configPath, "TEST", "SERIALBEGIN", "", 255);
    const std::string problem = CountedSerialProblem(rule, stored ? begin.c_str() : nullptr, mask,
                                                     length, g_SN16 != 0, configPath);
    if (problem.empty()) return 1;
    mp::ShowMessage(problem, "ERROR");
    return 0;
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
    return CheckRange(configPath, kTimeoutBound) && CheckRange(configPath, kSerialLengthBound) &&
           CheckSerialBegin(configPath) && CheckCopyCompare(configPath);
}
