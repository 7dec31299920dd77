#include "app/app_startup.h"

#include <signal.h>
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/unproduced_drives.h"
#include "config/config_globals.h"
#include "config/signing.h"
#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

char g_ToolVersion[16] = {};

const char kFrameTemplateCaption[] =
    "TYX Mass Production Tool                                     - TY7300 B0KB  D0505A-";

namespace {
const char* const kSlotCaption[kPageSlots] = {
    "Test",
    "",
    "Parameter",
    "ID Table",
    "Flash Diagnosis",
    "Mark BAD Info",
    "Self Test Result",
    "Phy Modify",
    "LTS Info",
    "",
    "8P RDT Result",
    "Assembly Verification",
    "QC Tool",
    "Clear SMART Tool",
    "Only Update CID/Identify",
    "PE Test Result",
    "QC Setting",
    "QC Test",
    "",
    "",
};
}  // namespace

const char* PageCaption(int slot) {
    if (slot < 0 || slot >= kPageSlots) return "";
    if (slot == PAGE_MAIN && g_BeQCTool) return "QC";
    return kSlotCaption[slot];
}

int SelectPages(int flags[kPageSlots]) {
    for (int i = 0; i < kPageSlots; ++i) flags[i] = 0;
    int count = 0;
    for (int slot : {PAGE_MAIN, PAGE_PARAMETER, PAGE_ID_TABLE, PAGE_SELF_TEST_RESULT, PAGE_LTS_INFO,
                     PAGE_8P_RDT_RESULT}) {
        flags[slot] = 1;
        ++count;
    }
    if (g_EnPirelMode) {
        flags[PAGE_QC_TEST] = 1;
        ++count;
    }
    if (g_PHYMODIFY) {
        flags[PAGE_PHY_MODIFY] = 1;
        ++count;
    }
    if (g_BeQCTool) {
        for (int i = 0; i < kPageSlots; ++i) flags[i] = 0;
        flags[PAGE_MAIN] = 1;
        flags[PAGE_QC_SETTING] = 1;
        return 2;
    }
    if (g_ENABLECLEARSMARTTOOL) {
        for (int i = 0; i < kPageSlots; ++i) flags[i] = 0;
        flags[PAGE_CLEAR_SMART_TOOL] = 1;
        return 1;
    }
    return count;
}

std::string ToolVersionFromCaption(const std::string& caption) {
    const size_t first = caption.find('-');
    if (first == std::string::npos) return std::string();
    const size_t second = caption.find('-', first + 1);
    const std::string piece = caption.substr(
        first + 1, second == std::string::npos ? std::string::npos : second - first - 1);
    if (piece.size() <= 14) return std::string();
    return piece.substr(14, 6);
}

std::string ComposeFrameCaption(const std::string& templateCaption, const std::string& suffix) {
    const std::string head = templateCaption.substr(0, templateCaption.find('-'));
    const std::string version = ToolVersionFromCaption(templateCaption);
    CopyBounded(g_ToolVersion, sizeof(g_ToolVersion), version.c_str());
    char text[512];
    if (g_ENABLECLEARSMARTTOOL) {
        snprintf(text, sizeof(text), "Partial DRAM Non-IM - %s(%s)",
                 "TY4810  Clear S.M.A.R.T. Tool Version 1.7", version.c_str());
    } else if (g_BeQCTool) {
        snprintf(text, sizeof(text), "Partial DRAM Non-IM - %s QC Tool %s -     %s", "TY7300",
                 version.c_str(), suffix.c_str());
    } else {
        snprintf(text, sizeof(text), "%s  - TY4810 Partial DRAM Non-IM  %s -     %s", head.c_str(),
                 version.c_str(), suffix.c_str());
    }
    return text;
}

std::string BypassVolumeMapPath() {
    return mp::DriveLetterPath("C:\\TYX_Port_Info\\BypassVol.map");
}

int ReadBypassVolumeMap() {
    for (int& v : g_BypassVolume) v = 0;
    char value[260];
    GetPrivateProfileString("MAP", "VOL", "", value, sizeof(value), BypassVolumeMapPath().c_str());
    int matched = 0;
    // Pieces are separated by blanks, tabs and commas; a piece names the letter it starts
    // with, and only capitals C to Z name a volume.
    for (char* piece = strtok(value, " \t,"); piece; piece = strtok(nullptr, " \t,")) {
        const char letter = piece[0];
        if (letter >= 'C' && letter <= 'Z') {
            g_BypassVolume[letter - 'A'] = 1;
            matched = 1;
        }
    }
    return matched;
}

namespace {

// The system error code of a failed library load, as the operator's notes know them.
int LoadErrorCode(const std::string& path) {
    struct stat st;
    return stat(path.c_str(), &st) != 0 ? 126 : 193;  // module not found / not a library
}

}  // namespace

int StartSignedFirmwareMode(mp::DynLib* lib) {
    const std::string path = mp::ProgramPath("\\MSSHA256DLL.dll");
    char text[128];
    if (!lib->Load(path)) {
        snprintf(text, sizeof(text), "Load MSSha256 DLL fail,Error Code=%d", LoadErrorCode(path));
        mp::ShowMessage(text, "WARNNING", mp::MB_OK | mp::MB_ICONWARNING);
        return 0;
    }
    if (int missing = InitSignDll(*lib)) {
        snprintf(text, sizeof(text), "Load MSSHA256 DLL API fail,Error Code=%d", missing);
        mp::ShowMessage(text, "WARNNING", mp::MB_OK | mp::MB_ICONWARNING);
        return 0;
    }
    if (!LoadRSAKeyPair(0, g_SignBuffers.publicKey, g_SignBuffers.privateKey)) {
        WipeSecret(g_SignBuffers.privateKey, kRsaKeySize);
        return 0;
    }
    const int refused = SignImportPrivateKey(g_SignBuffers.privateKey, g_SignBuffers.publicKey);
    // The library holds the pair from here on; the private key need not stay in memory.
    WipeSecret(g_SignBuffers.privateKey, kRsaKeySize);
    if (refused != 0) {
        mp::ShowMessage(KeyPairRefusedText(refused, 0), "Error", mp::MB_OK);
        return 0;
    }
    return 1;
}

void ReadUnattendedSwitches() {
    const std::string file = SettingFilePath();
    g_OpenScan = mp::ProfileInt(file, "OPTION", "OpenScan", 0);
    g_OpenMP = mp::ProfileInt(file, "OPTION", "OpenMP", 0);
    g_FinishClose = mp::ProfileInt(file, "OPTION", "FinishClose", 0);
}

namespace {

// The last line of a file that ends without a line end is whole unless it stops inside a
// section name ("[MES" without its ']') or a key name (no '=' yet): a file saved by an editor
// that writes no final line end is complete. Returns the cut line, or empty.
std::string CutLastLine(const std::string& text) {
    if (text.empty() || text.back() == '\n') return {};
    const size_t start = text.find_last_of('\n');
    std::string line = text.substr(start == std::string::npos ? 0 : start + 1);
    const size_t first = line.find_first_not_of(" \t\r");
    if (first == std::string::npos || line[first] == ';') return {};
    const bool cut = line[first] == '[' ? line.find(']') == std::string::npos
                                        : line.find('=') == std::string::npos;
    return cut ? line : std::string();
}

}  // namespace

std::string ToolSettingsProblem(const char* consequence) {
    const std::string file = SettingFilePath();
    const std::string shown = mp::NativePath(file);
    const std::string fallback =
        consequence ? consequence : ": the station starts on its built-in settings";
    if (!mp::FileExists(file)) {
        // Say which folder was used and where it came from: a mistyped MPSTATION_HOME reads
        // as a missing file otherwise.
        const std::string folder = mp::ProgramFolder();
        const char* home = std::getenv("MPSTATION_HOME");
        const std::string from = home && *home ? std::string(" (MPSTATION_HOME=") + home + ")"
                                               : std::string(" (the program's own folder)");
        if (!mp::FolderExists(folder))
            return "The station folder " + folder + from + " does not exist" + fallback;
        return shown + " is missing in the station folder " + folder + from + fallback;
    }
    // A file that holds none of the sections the station reads gives every switch its default.
    static const char* const kSections[] = {"CONTROLLER",  "FUNCTION", "OPTION",    "INITIAL",
                                            "SNINDICATOR", "MES",      "FIXUSBPORT"};
    std::string missing;
    bool any = false;
    for (const char* section : kSections) {
        char keys[8] = {};
        if (GetPrivateProfileString(section, nullptr, "", keys, sizeof keys, file.c_str()) != 0)
            any = true;
        else
            missing += std::string(missing.empty() ? "" : ", ") + "[" + section + "]";
    }
    if (!any) return shown + " holds no settings" + fallback;
    // A file cut short (a copy or a save that stopped part-way) loses what came after the
    // cut: the sections after it, the unattended switches, or the end of a key's name. Each
    // of those would silently take its default. An installation's file starts with
    // [CONTROLLER] and holds every section; a file written by hand with a few switches does
    // not, and is taken as it is.
    char controller[8] = {};
    const bool installed = GetPrivateProfileString("CONTROLLER", nullptr, "", controller,
                                                   sizeof controller, file.c_str()) != 0;
    if (!installed) missing.clear();
    if (installed && missing.empty()) {
        for (const char* key : {"OpenScan", "OpenMP", "FinishClose"})
            if (!mp::ProfileHasKey(file, "OPTION", key))
                missing += std::string(missing.empty() ? "" : ", ") + "[OPTION] " + key;
    }
    std::string text;
    const std::string cutLine =
        installed && mp::ReadFileText(file, &text, 1 << 20) == mp::ReadResult::kOk
            ? CutLastLine(text)
            : std::string();
    if (missing.empty() && cutLine.empty()) return {};
    std::string problem = shown + " ends short of what the station reads";
    if (!missing.empty()) problem += " (no " + missing + ")";
    if (!cutLine.empty()) problem += "; its last line is cut: \"" + cutLine.substr(0, 40) + "\"";
    return problem + (consequence ? consequence : ": those switches take their built-in values");
}

namespace {

// A file a killed write left behind: "<name>.tmp<pid>_<n>" of a replacing write whose process
// no longer runs (one of a station still running on the same folder stays), or, where images
// are built, "<image>.part".
bool IsStaleTemporary(const std::string& name, bool imageFolder) {
    if (name.size() > 5 && name.compare(name.size() - 5, 5, ".part") == 0) return imageFolder;
    const size_t tmp = name.rfind(".tmp");
    if (tmp == std::string::npos) return false;
    const char* digits = name.c_str() + tmp + 4;
    char* end = nullptr;
    errno = 0;
    const long pid = std::strtol(digits, &end, 10);
    if (end == digits || *end != '_' || errno == ERANGE || pid <= 0) return false;
    const char* counter = end + 1;
    std::strtoul(counter, &end, 10);
    if (end == counter || *end != '\0') return false;
    if (pid > 0x7FFFFFFF) return true;
    return kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace

void RemoveStaleTemporaryFiles() {
    // The folders the station writes its own files into; nothing else under the program
    // folder (a build tree, say) is looked at.
    static const struct {
        const char* folder;
        bool images;
    } kFolders[] = {{"", false},
                    {"\\Config", false},
                    {"\\RAR_UD", false},
                    {"\\CSS", true},
                    {"\\Firmware\\4810", true},
                    {"\\File For Linux Tool", false},
                    {"\\File For Linux Tool\\RSABin", false},
                    {"\\Log file", false}};
    for (const auto& place : kFolders) {
        const std::string folder = mp::ProgramPath(place.folder);
        std::vector<mp::FolderEntry> entries;
        if (!mp::ListFolder(folder, &entries)) continue;
        for (const mp::FolderEntry& entry : entries) {
            const std::string path = folder + "\\" + entry.name;
            if (!entry.isFolder && IsStaleTemporary(entry.name, place.images) &&
                mp::RemoveFile(path))
                mp::DebugOutput("Removed the stale temporary file " + path);
        }
    }
}

int GetPortFailMask() {
    bool anyRan = false;
    int mask = 0;
    for (int i = 0; i < 16; ++i) {
        const int code = g_PortErrorCode[i];
        if (code != 0) anyRan = true;
        if (code > 0 && code != 255) mask |= 1 << i;
    }
    return anyRan ? mask : kNoPortRanCode;
}

int ExitCodeOf(int openMp) {
    if (!openMp) return 0;
    const int mask = GetPortFailMask();
    return mask == kNoPortRanCode ? mask : mask | UnproducedDriveMask();
}

int ExitStatusOf(int exitCode) {
    const unsigned code = static_cast<unsigned>(exitCode);
    return static_cast<int>((code & 0x7F) | ((code & ~0x7Fu) ? 0x80 : 0));
}

std::string ExitCodeLine(int exitCode) {
    char text[48];
    snprintf(text, sizeof(text), "MPSTATION_EXIT_CODE=0x%08X", static_cast<unsigned>(exitCode));
    return text;
}
