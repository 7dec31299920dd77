#include "app/config_summary.h"

#include <cstring>

#include "app/switch_block.h"
#include "device/utilities.h"
#include "platform/paths.h"
#include "platform/profile.h"

std::string FormatConfigSummary(const std::string& configName) {
    if (configName.empty()) return std::string();
    const std::string file = mp::ProgramPath("\\Config\\" + configName + ".ini");
    const std::string flash = mp::ProfileString(file, "TEST", "FLASHNAME", "", 259);
    const int ispType = mp::ProfileInt(file, "TEST", "ISP_TYPE", 0);
    return "                       == Current Parameter setting ==\r\nFlash:   " + flash +
           "\r\nFirmware:   " + (ispType == 0 ? "ISP4810.bin" : "") + "\n";
}

int InitialConfigIndex() {
    const std::string file = SettingFilePath();
    std::string wanted = mp::ProfileString(file, "OPTION", "DEFAULT_INI_SELECT", "", 259);
    if (wanted.empty()) wanted = mp::ProfileString(file, "INITIAL", "LISTNO", "", 259);
    if (wanted.empty()) return 0;
    for (int i = 0; i < g_ConfigNameCount; ++i) {
        if (g_ConfigNames[i] && wanted == g_ConfigNames[i]) return i;
    }
    return 0;
}
