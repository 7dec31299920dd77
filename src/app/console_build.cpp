#include "app/console_build.h"

#include <cerrno>
#include <cstring>
#include <iostream>

#include "app/app_startup.h"
#include "config/parameter_page.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "platform/file_io.h"
#include "platform/paths.h"
#include "platform/profile.h"

const char* const kConsoleBuildImages[4] = {"Shim4810.bin", "MP4810.bin", "ISP4810.bin",
                                            "SelfTest4810.bin"};

int ConfigFileExists(const std::string& name) {
    if (!mp::IsSafeFileComponent(name)) return 0;
    return mp::FileExists(mp::ProgramPath("\\Config\\" + name)) ? 1 : 0;
}

int CopyFwBinsToFolder(const std::string& folder, std::ostream& out) {
    for (const char* name : kConsoleBuildImages) {
        errno = 0;
        if (!mp::CopyFileReplace(mp::ProgramPath(std::string("\\CSS\\") + name),
                                 mp::ProgramPath("\\" + folder + "\\" + name))) {
            out << "Can't copy file from ./CSS/" << name << " to ./" << folder << "/" << name
                << ", s32ErrorCode = " << errno << "\r\n";
            return 0;
        }
    }
    out << "Gnerate TYX FW bin file success.\r\n";
    return 1;
}

int GenerateFwBinFromCommandLine(const std::vector<std::string>& words, std::ostream& out) {
    if (words.size() < 2) {
        out << "Usage: mpstation <output folder> <configuration file name>\r\n";
        return 0;
    }
    const std::string& folder = words[0];
    const std::string& configName = words[1];
    if (!ConfigFileExists(configName)) {
        out << "Error!There is no " << configName << " file in ./Config\r\n";
        return 0;
    }
    // The folder is made inside the program folder; a name that would leave it is refused.
    if (!mp::IsSafeFileComponent(folder)) {
        out << "Error!" << folder << " is not a folder name\r\n";
        return 0;
    }
    // The images of a configuration are the window's images: the console build reads the
    // same image switches of the tool settings file as the production page does. Without them
    // (a missing, empty or cut file) it would build other images than the line's without a
    // word: it says so, as the start-up does, and builds nothing.
    if (const std::string problem =
            ToolSettingsProblem(": its image switches would take their built-in values, so no "
                                "image is built");
        !problem.empty()) {
        out << "Error!" << problem << "\r\n";
        return 0;
    }
    ReadSettings(nullptr);
    CParameterPage page(false);
    page.LoadFlashInfoFromConfig(configName.c_str());
    if (const std::string problem = page.FlashPartProblem(); !problem.empty()) {
        out << "Error!" << problem << "\r\n";
        return 0;
    }
    if (!page.GenerateFWBin()) {
        out << "Error!Generate FW bin fail, nothing copied to ./" << folder << "\r\n";
        return 0;
    }
    // Made only once there is something to put in it: a refused build leaves no folder behind.
    const std::string target = mp::ProgramPath("\\" + folder);
    if (!mp::FolderExists(target)) mp::MakeFolders(target);
    return CopyFwBinsToFolder(folder, out);
}

int GenerateFwBinFromCommandLine(const std::vector<std::string>& arguments) {
    const int ok = GenerateFwBinFromCommandLine(arguments, std::cout);
    std::cout.flush();
    return ok;
}
