#include "app/start_checks.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include "platform/message_sink.h"
#include "platform/profile.h"

namespace {

// The Parameter page's "Fail TimeOut" edit takes 6 digits: seconds 0 to 999999.
constexpr long long kTimeoutHigh = 999999;

const char* FileName(const std::string& path) {
    const size_t slash = path.find_last_of("/\\");
    return path.c_str() + (slash == std::string::npos ? 0 : slash + 1);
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
    const std::string timeout = mp::ProfileString(configPath, "TEST", "TIMEOUT", "");
    if (!timeout.empty()) {
        errno = 0;
        char* end = nullptr;
        const long long value = std::strtoll(timeout.c_str(), &end, 10);
        if (errno == ERANGE || end == timeout.c_str() || value < 0 || value > kTimeoutHigh) {
            std::snprintf(text, sizeof text,
                          "Please Check [TEST] TIMEOUT Value(Only support 0 ~ %lld) !!\n",
                          kTimeoutHigh);
            mp::ShowMessage(text, "ERROR");
            return 0;
        }
    }
    return 1;
}
