/*
 * Turns 24 tick marks into the in-memory bypass flags and the matching list of letters in a
 * profile file, then has the main dialog, if there is one, show the result.
 */
#include "config/bypass_volume_map.h"

#include "config/config_globals.h"
#include "device/run_globals.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {
const char* const kFolder = "C:\\TYX_Port_Info";
}

std::string BypassVolumeMapFile() {
    return mp::DriveLetterPath(std::string(kFolder) + "\\BypassVol.map");
}

void ClearBypassVolumes() {
    for (int& v : g_BypassVolume) v = 0;
}

std::string SaveBypassVolumes(const int ticked[24]) {
    std::string value;
    for (int i = 0; i < 24; ++i) {
        // The flags count from letter A, so C sits at 2: ticked[1] sets entry 3 and adds "D," to
        // the text.
        g_BypassVolume[2 + i] = ticked[i] ? 1 : 0;
        if (ticked[i]) {
            value += static_cast<char>('C' + i);
            value += ',';
        }
    }
    const std::string folder = mp::DriveLetterPath(kFolder);
    if (!mp::MakeFolders(folder))
        mp::ShowMessage("Can't create folder, please help to create it manually.\r\nPath = " +
                            std::string(kFolder),
                        "ERROR");
    WritePrivateProfileString("MAP", "VOL", value.c_str(), BypassVolumeMapFile().c_str());
    if (g_MainDlgPtr) g_MainDlgPtr->ShowBypassVolumes();
    return value;
}
