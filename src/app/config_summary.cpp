/*
 * Formats the summary of one configuration file and resolves which list entry a start selects.
 * InitialConfigIndex and MissingInitialConfig both get the wanted name from WantedConfig and look
 * it up in g_ConfigNames, so that list must be filled before either call. The settings are read
 * again each time.
 */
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
    // A missing ISP_TYPE counts as 0 and shows ISP4810.bin; any other value leaves the firmware
    // name blank.
    const int ispType = mp::ProfileInt(file, "TEST", "ISP_TYPE", 0);
    return "                       == Current Parameter setting ==\r\nFlash:   " + flash +
           "\r\nFirmware:   " + (ispType == 0 ? "ISP4810.bin" : "") + "\n";
}

namespace {

// The configuration the tool settings ask for at start and the key that names it; "" when
// neither key does.
std::string WantedConfig(const char** key) {
    const std::string file = SettingFilePath();
    *key = "[OPTION] DEFAULT_INI_SELECT";
    std::string wanted = mp::ProfileString(file, "OPTION", "DEFAULT_INI_SELECT", "", 259);
    // A name set here wins even when the list lacks it; LISTNO is not tried then.
    if (!wanted.empty()) return wanted;
    *key = "[INITIAL] LISTNO";
    return mp::ProfileString(file, "INITIAL", "LISTNO", "", 259);
}

int ListedConfigIndex(const std::string& name) {
    for (int i = 0; i < g_ConfigNameCount; ++i) {
        if (g_ConfigNames[i] && name == g_ConfigNames[i]) return i;
    }
    return -1;
}

}  // namespace

int InitialConfigIndex() {
    const char* key = nullptr;
    const std::string wanted = WantedConfig(&key);
    const int index = wanted.empty() ? -1 : ListedConfigIndex(wanted);
    // 0 can mean a match or the fallback; MissingInitialConfig tells the two apart.
    return index < 0 ? 0 : index;
}

std::string MissingInitialConfig() {
    const char* key = nullptr;
    const std::string wanted = WantedConfig(&key);
    if (wanted.empty() || ListedConfigIndex(wanted) >= 0) return {};
    return std::string(key) + " names the configuration " + wanted + ", which is not in " +
           mp::ProgramPath("\\Config") + ": the unattended start is refused";
}
