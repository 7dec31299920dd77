/*
 * Loads one production configuration and the database record of its flash part into a single
 * object, then composes, copies and patches the firmware images from them. Paths come first: the
 * loaders, the save and the build checks all work on m_ConfigPath. Flash data goes from the stored
 * name to the matched list, then to m_FlashListPos and m_FlashRecord; the drive-strength value
 * comes last because it needs both the record and cfg. The two build routines share the part
 * check, the patch order and PatchCSSBin, which carries results from one image to the next through
 * the members.
 */
#include "config/parameter_page.h"

#include <cstdio>
#include <cstring>

#include "config/config_globals.h"
#include "config/css_compose.h"
#include "device/run_globals.h"
#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

CParameterPage::CParameterPage(bool publish) : cfg(DefaultConfigValues()), m_Published(publish) {
    // With several published objects the last one constructed wins.
    if (publish) g_ParameterPage = this;
}

CParameterPage::~CParameterPage() {
    // The pointer is cleared only while it still names this object; one published later keeps its
    // place.
    if (m_Published && g_ParameterPage == this) g_ParameterPage = nullptr;
}

// Without a valid selected configuration, m_ConfigPath and g_ConfigName keep their earlier values.
void CParameterPage::BuildFilePaths() {
    m_ProgramFolder = mp::ProgramFolder();
    m_SettingFilePath = m_ProgramFolder + "\\RAR_UD\\Setting.set";
    m_FlashDbPath = m_ProgramFolder + kFlashDbRelativePath;
    m_CssDefPath = m_ProgramFolder + "\\Firmware\\4810\\CSSDef.SET";
    if (g_ConfigCurrentIndex >= 0 && g_ConfigCurrentIndex < g_ConfigNameCount &&
        g_ConfigNames[g_ConfigCurrentIndex]) {
        memset(g_ConfigName, 0, sizeof g_ConfigName);
        snprintf(g_ConfigName, sizeof g_ConfigName, "%s", g_ConfigNames[g_ConfigCurrentIndex]);
        BuildConfigPath();
    }
}

// A program folder already set is reused, so this can run before or after BuildFilePaths.
void CParameterPage::BuildConfigPath() {
    if (m_ProgramFolder.empty()) m_ProgramFolder = mp::ProgramFolder();
    // The name comes from the folder listing or the operator; one that is not a plain file
    // name must not lead the reads and writes out of "\Config\".
    if (!mp::IsSafeFileComponent(g_ConfigName, sizeof g_ConfigName - 1)) {
        // The path is emptied, not left on the previous configuration: SaveConfig then writes
        // nothing and FlashPartProblem finds no part name.
        m_ConfigPath.clear();
        return;
    }
    m_ConfigPath = m_ProgramFolder + "\\Config\\" + g_ConfigName + ".ini";
}

void CParameterPage::LoadConfig() {
    // m_SerialLength still holds the width from the previous load here; the new width can be
    // worked out only once cfg is filled.
    LoadConfigValues(m_ConfigPath, CurrentConfigSwitches(), m_SerialLength, &cfg);
    // The page shows the fields next with the configuration's own serial length.
    const int length = SerialLength(cfg);
    m_SerialLength = length < 0 ? 0 : (length > kMaxSerialLength ? kMaxSerialLength : length);
}

void CParameterPage::LoadExtraConfig() { LoadExtraConfigValues(m_ConfigPath, &cfg); }

void CParameterPage::SaveConfig() {
    if (m_ConfigPath.empty()) return;
    SaveConfigValues(m_ConfigPath, CurrentConfigSwitches(), cfg);
}

void CParameterPage::ParseFlashInfoLine(FlashInfoRecord* record, const char* line, int idOnly) {
    ::ParseFlashInfoLine(record, line, idOnly);
}

int CParameterPage::GetFlashDBSection(std::string* section) {
    return FindFlashDbSection(m_FlashDbPath, section);
}

// A null ID filter lists every part. m_FlashListPos is not touched and may no longer fit the
// rebuilt list, so callers set it afterwards.
void CParameterPage::SearchAllFlashList(int keepAll) {
    m_FoundFlash =
        MatchFlashParts(m_FlashDbPath, m_UseBetaDataBase, keepAll ? nullptr : g_RefFlashId);
}

// Position 0 results both from a match on the first entry and from no match, even on an empty
// list. A caller that must tell them apart compares the names itself, as ReloadConfig does. With
// duplicate names the first entry is taken.
void CParameterPage::FindFlashListIndex() {
    m_FlashListPos = 0;
    for (size_t i = 0; i < m_FoundFlash.size(); ++i) {
        if (strcmp(m_FoundFlash[i].name, m_FlashName) == 0) {
            m_FlashListPos = static_cast<int>(i);
            return;
        }
    }
}

// Only a change of problem is shown: the sequence A, A, empty, A shows A twice, on the first and
// the last call, because the empty one resets the memory.
void CParameterPage::SayFlashDbProblem(const std::string& problem) {
    if (!problem.empty() && problem != m_SaidFlashDbProblem) mp::ShowMessage(problem, "ERROR");
    m_SaidFlashDbProblem = problem;
}

void CParameterPage::LoadFlashName() {
    memset(m_FlashName, 0, sizeof m_FlashName);
    if (!m_ConfigPath.empty())
        GetPrivateProfileString("TEST", "FLASHNAME", "", m_FlashName, sizeof m_FlashName,
                                m_ConfigPath.c_str());
    std::string problem;
    m_FoundFlash = MatchFlashParts(m_FlashDbPath, m_UseBetaDataBase, nullptr, &problem);
    SayFlashDbProblem(problem);
    // With an empty list the old position stays; ReloadConfig passes or stores -1 in that case.
    if (!m_FoundFlash.empty()) FindFlashListIndex();
}

void CParameterPage::OnSelchangeFlashName(int pos) {
    // Clearing comes before the range check, so an invalid choice cannot leave the previous part's
    // record in place.
    m_FlashRecord = {};
    m_FlashListPos = pos;
    if (pos < 0 || pos >= static_cast<int>(m_FoundFlash.size())) return;
    ParseFlashDataBaseInfo();
}

// Two look-ups are needed: the list index gives the part name, then that name is the key of the
// info line. A result of 1 means the line was found; whether its ID bytes are set is tested by the
// build checks.
int CParameterPage::ParseFlashDataBaseInfo() {
    if (m_FlashListPos < 0 || m_FlashListPos >= static_cast<int>(m_FoundFlash.size())) return 0;
    const FoundFlash& entry = m_FoundFlash[static_cast<size_t>(m_FlashListPos)];
    std::string section;
    if (!GetFlashDBSection(&section)) return 0;
    const mp::ProfileSnapshot db(m_FlashDbPath);

    char key[16];
    // Index 12 gives the key "B12" when m_UseBetaDataBase is 1 and "A12" otherwise.
    snprintf(key, sizeof key, "%c%d", m_UseBetaDataBase == 1 ? 'B' : 'A', entry.index);
    std::vector<char> name(kFlashInfoLineSize);
    if (db.GetString(section.c_str(), key, "", name.data(), static_cast<uint32_t>(name.size())) ==
        0) {
        mp::ShowMessage(
            std::string("Can't find Tag=") + key + " at " + mp::NativePath(m_FlashDbPath) + " file",
            "ERROR");
        return 0;
    }
    // A name longer than the 63 characters the list keeps no longer matches its entry.
    if (strncmp(name.data(), entry.name, kFlashNameSize) != 0) {
        mp::ShowMessage("Flash Name is mismatch", "ERROR");
        return 0;
    }
    // The name in the record is what CheckFlashRecordForBuild later compares with the stored
    // FLASHNAME.
    memcpy(m_FlashRecord.bytes, entry.name, kFlashNameSize);

    std::vector<char> line(kFlashInfoLineSize);
    if (db.GetString(section.c_str(), entry.name, "", line.data(),
                     static_cast<uint32_t>(line.size())) == 0) {
        m_FlashRecord = {};  // a failed look-up leaves the record cleared
        mp::ShowMessage(std::string("Can't find flash information for ") + entry.name + " at " +
                            mp::NativePath(m_FlashDbPath) + " file",
                        "ERROR");
        return 0;
    }
    // Kept for the images and the save: showing a configuration writes nothing.
    snprintf(m_FlashInfoKept, sizeof m_FlashInfoKept, "%s", line.data());
    ::ParseFlashInfoLine(&m_FlashRecord, line.data(), 0);
    return 1;
}

int CParameterPage::SearchFlashManual() {
    SearchAllFlashList(1);
    m_FlashListPos = m_FoundFlash.empty() ? -1 : 0;
    return static_cast<int>(m_FoundFlash.size());
}

// A single match is selected without a message. Like the manual search, this sets only the
// position; m_FlashRecord is filled by OnSelchangeFlashName.
int CParameterPage::SearchFlashAuto() {
    SearchAllFlashList(0);
    const int count = static_cast<int>(m_FoundFlash.size());
    if (count > 1)
        mp::ShowMessage("Found " + std::to_string(count) + " Flash, Please Select Your Flash",
                        mp::kApplicationName);
    else if (count == 0)
        mp::ShowMessage("WARNING!! Please Connect Your Device or Your Flash doesn't Support Now",
                        mp::kApplicationName);
    m_FlashListPos = count > 0 ? 0 : -1;
    return count;
}

// The record comes from the FLASHDBINFO line stored in the configuration, not from the database. A
// refused name also returns 0, the same as a Run2Plane of 0; the empty m_ConfigPath tells the two
// apart.
int CParameterPage::LoadFlashInfoFromConfig(const char* fileName) {
    m_ProgramFolder.clear();
    m_ConfigPath.clear();
    memset(m_FlashInfoKept, 0, sizeof m_FlashInfoKept);
    m_FlashRecord = {};
    m_ProgramFolder = mp::ProgramFolder();
    // The name comes from the command line: it must name a file inside "\Config\".
    if (!fileName || !mp::IsSafeFileComponent(fileName)) return 0;
    // Here fileName carries its own extension, while BuildConfigPath appends ".ini" to
    // g_ConfigName.
    m_ConfigPath = m_ProgramFolder + "\\Config\\" + fileName;

    memset(m_FlashName, 0, sizeof m_FlashName);
    GetPrivateProfileString("TEST", "FLASHNAME", "", m_FlashName, sizeof m_FlashName,
                            m_ConfigPath.c_str());
    std::vector<char> line(kFlashInfoLineSize);
    GetPrivateProfileString("TEST", "FLASHDBINFO", "", line.data(),
                            static_cast<uint32_t>(line.size()), m_ConfigPath.c_str());
    snprintf(m_FlashInfoKept, sizeof m_FlashInfoKept, "%s", line.data());
    ::ParseFlashInfoLine(&m_FlashRecord, line.data(), 0);
    memcpy(m_FlashRecord.bytes, m_FlashName, kFlashNameSize);
    // Run2Plane as every image build reads it: through the page's reader, under the switch
    // that shows it, so one configuration composes one MP image wherever it is built.
    LoadConfig();
    return cfg.Run2Plane;
}

std::string CParameterPage::FlashPartProblem() {
    // LoadFlashInfoFromConfig does not set the database path, so it is filled here if
    // BuildFilePaths has not run yet.
    if (m_FlashDbPath.empty()) m_FlashDbPath = mp::ProgramFolder() + kFlashDbRelativePath;
    // Messages show just the file name: a path ending in "\Config\A.ini" gives "A.ini", and a path
    // without a separator is used whole.
    const size_t slash = m_ConfigPath.find_last_of("/\\");
    const std::string config =
        slash == std::string::npos ? m_ConfigPath : m_ConfigPath.substr(slash + 1);
    const std::string name =
        m_ConfigPath.empty() ? "" : mp::ProfileString(m_ConfigPath, "TEST", "FLASHNAME", "", 63);
    if (name.empty()) return config + " names no flash part ([TEST] FLASHNAME): no image is built";
    const std::string missing = "The flash part " + name + " of " + config +
                                " has no flash record in " + mp::NativePath(m_FlashDbPath) +
                                ": no image is built";
    // The part must be listed, as the page selects it from the list; an info line alone would
    // leave the page on the list's first part.
    bool listed = false;
    std::string problem;
    for (const FoundFlash& part :
         MatchFlashParts(m_FlashDbPath, m_UseBetaDataBase, nullptr, &problem))
        listed = listed || name == part.name;
    SayFlashDbProblem(problem);
    std::string section;
    if (!listed || !FindFlashDbSection(m_FlashDbPath, &section)) return missing;
    const std::string line =
        mp::ProfileString(m_FlashDbPath, section.c_str(), name.c_str(), "", kFlashInfoLineSize - 1);
    // Parsing into a scratch record leaves the page's m_FlashRecord as it was.
    FlashInfoRecord scratch = {};
    ::ParseFlashInfoLine(&scratch, line.c_str(), 1);
    static const uint8_t kNoId[6] = {};
    // One non-zero byte among the six is enough to count as an ID.
    if (memcmp(scratch.Id(), kNoId, sizeof kNoId) == 0) return missing;
    return {};
}

int CParameterPage::CheckFlashPartForBuild() {
    const std::string problem = FlashPartProblem();
    if (problem.empty()) return 1;
    mp::ShowMessage(problem, "ERROR");
    return 0;
}

int CParameterPage::CheckFlashRecordForBuild() {
    if (!CheckFlashPartForBuild()) return 0;
    // The name is read from the file again, so a part chosen in the list but not yet saved fails
    // the comparison below.
    const std::string name = mp::ProfileString(m_ConfigPath, "TEST", "FLASHNAME", "", 63);
    static const uint8_t kNoId[6] = {};
    if (strncmp(m_FlashRecord.Name(), name.c_str(), kFlashNameSize) == 0 &&
        memcmp(m_FlashRecord.Id(), kNoId, sizeof kNoId) != 0)
        return 1;
    mp::ShowMessage(
        "The flash record in hand is not the one of the flash part " + name + ": no image is built",
        "ERROR");
    return 0;
}

CParameterPage::DriveStrengthList CParameterPage::DriveStrengthListFor(const char* flashName) {
    // The flash-type code: 1 "B27A", 2 "B27B" (the IM flash kinds), 4 "BICS5", else 3.
    const std::string name = flashName ? flashName : "";
    const auto has = [&](const char* word) { return name.find(word) != std::string::npos; };
    // The tests run left to right and are case-sensitive: a name holding both "B27A" and "BICS5"
    // gets code 1, and a null or empty name gets 3.
    const int code = has("B27A") ? 1 : has("B27B") ? 2 : has("BICS5") ? 4 : 3;
    if (code == 1)
        return {{{"Not support (00h)", 0},
                 {"Over Driver (01h)", 1},
                 {"Default (02h)", 2},
                 {"Under Driver (03h)", 3}},
                code};
    // This list has no item 1, so position and item value differ: position 1 is "Default" with
    // value 2, while in the other lists position 1 has value 1.
    if (code == 2)
        return {{{"Not support (00h)", 0}, {"Default (02h)", 2}, {"Under Driver (03h)", 3}}, code};
    return {{{"Not support (00h)", 0},
             {"Over Driver (06h)", 1},
             {"Default (04h)", 2},
             {"Under Driver (02h)", 3}},
            code};
}

int CParameterPage::DriveStrengthValue(int itemValue, uint8_t makerCode) {
    if (makerCode == 0x2C || makerCode == 0x89 || makerCode == 0xB5) return itemValue;
    static const int kOther[] = {0, 6, 4, 2};
    // The table turns an item into the value shown in the common list's text: item 2, "Default
    // (04h)", gives 4. Items outside 0 to 3 give 0.
    return itemValue >= 0 && itemValue < 4 ? kOther[itemValue] : 0;
}

// Call this after both the record and cfg are loaded, since it reads the maker code from one and
// the position from the other.
void CParameterPage::UpdateOutputDriveStrength() {
    const DriveStrengthList list = DriveStrengthListFor(m_FlashName);
    m_FlashTypeCode = list.flashTypeCode;
    const int pos = cfg.OutputDriveStrength;
    // For a "B27B" part the list has three entries, so a stored position of 3 falls back to item
    // 0.
    m_OdsItemValue =
        pos >= 0 && pos < static_cast<int>(list.entries.size()) ? list.entries[pos].itemValue : 0;
    // The maker code is the first ID byte. A cleared record has 0 there, so the table applies:
    // position 2 of the common list gives item 2 and ODS_VALUE 4.
    cfg.ODS_VALUE = DriveStrengthValue(m_OdsItemValue, m_FlashRecord.Id()[0]);
}

// The order matters: the path leads to the stored name, the name to the record, and the drive
// strength needs the record and the freshly loaded cfg.
void CParameterPage::ReloadConfig() {
    BuildConfigPath();
    LoadFlashName();
    // A stored part the database does not list leaves the list on its first part; its record
    // is not taken and FLASHDBINFO keeps the stored line until the operator saves a choice.
    m_StoredFlashListed = m_FlashName[0] == '\0' ? 1 : 0;
    for (const FoundFlash& f : m_FoundFlash)
        if (strncmp(f.name, m_FlashName, kFlashNameSize) == 0) m_StoredFlashListed = 1;
    if (m_StoredFlashListed) {
        OnSelchangeFlashName(m_FoundFlash.empty() ? -1 : m_FlashListPos);
    } else {
        // The cleared record makes CheckFlashRecordForBuild refuse a build while the list only
        // displays its first part.
        m_FlashRecord = {};
        m_FlashListPos = m_FoundFlash.empty() ? -1 : 0;
    }
    LoadConfig();
    UpdateOutputDriveStrength();
    m_Saved = 1;
}

// The patcher gets copies, so nothing it changes reaches the page until PatchCSSBin copies it
// back.
ImagePatcher CParameterPage::MakeImagePatcher() const {
    ImagePatcher p;
    p.cfg = cfg;
    p.sw = CurrentConfigSwitches();
    p.flash = m_FlashRecord;
    memcpy(p.flashName, m_FlashName, sizeof p.flashName);
    memcpy(p.flashInfoKept, m_FlashInfoKept, sizeof p.flashInfoKept);
    CopyBounded(p.serial, sizeof p.serial, cfg.SERIALBEGIN);
    memcpy(p.wwn16, m_Wwn16, sizeof p.wwn16);
    p.commandLineBuild = g_CommandLineBuild;
    p.capacity = m_Capacity;
    memcpy(p.sataSignal, m_SataSignalDelivered, sizeof p.sataSignal);
    p.sataSignalKnown = m_SataSignalKnown;
    memcpy(p.cidFirmwareVersion, m_CidFirmwareVersion, sizeof p.cidFirmwareVersion);
    return p;
}

// The image is patched in memory and written over its own file only if the patch succeeds. An
// unknown kind gives 0 without a message.
int CParameterPage::PatchCSSBin(int kind) {
    const char* name = CssImageFileName(kind);
    if (!name) return 0;
    if (m_ProgramFolder.empty()) m_ProgramFolder = mp::ProgramFolder();
    const std::string path = m_ProgramFolder + "\\CSS\\" + name;
    std::vector<uint8_t> image;
    if (mp::ReadFileBytes(path, &image, kCssWorkBufferSize) != mp::ReadResult::kOk) {
        mp::ShowMessage("Can't open " + mp::NativePath(path) + ", please check.", "ERROR");
        return 0;
    }
    ImagePatcher patcher = MakeImagePatcher();
    const int ok = patcher.PatchImage(kind, image.data(), image.size());
    // The page keeps what the patch derived, as the image build and the pages read it.
    m_FlashRecord = patcher.flash;
    // These results are taken back even when the patch failed; capacity, signal values and
    // firmware version then go into the patcher of the next image.
    m_Capacity = patcher.capacity;
    m_SlcCache = patcher.slcCache;
    memcpy(m_SataSignalDelivered, patcher.sataSignal, sizeof m_SataSignalDelivered);
    m_SataSignalKnown = patcher.sataSignalKnown;
    memcpy(m_CidFirmwareVersion, patcher.cidFirmwareVersion, sizeof m_CidFirmwareVersion);
    // Other kinds must not overwrite the tag, which is kept from the ISP image alone.
    if (kind == kCssKindIsp) memcpy(m_FirmwareTag, patcher.firmwareTag, sizeof m_FirmwareTag);
    if (!ok) return 0;
    if (!mp::WriteFileAtomic(path, image.data(), image.size())) {
        mp::ShowMessage("Can't open " + mp::NativePath(path) + ", please check.", "ERROR");
        return 0;
    }
    return 1;
}

namespace {
// The order the images are patched in: Shim, MP, debug MP, ISP, self-test.
constexpr int kPatchOrder[] = {kCssKindShim, kCssKindMp, kCssKindMpDebug, kCssKindIsp,
                               kCssKindSelfTest};
}  // namespace

int CParameterPage::GenerateCSSBin() {
    if (!m_Saved) {
        if (mp::ShowMessage(
                "You didn't save new config setting.\r\nDo you want to use old config setting?",
                "QUESTION", mp::MB_YESNO) != mp::IDYES) {
            mp::ShowMessage("Please click [Save Config] first.", "TIPS");
            return 0;
        }
        m_Saved = 1;
    }
    ReloadConfig();  // the stored configuration, not unsaved edits
    // This follows the reload because it judges the record that the reload has just filled or
    // cleared.
    if (!CheckFlashRecordForBuild()) return 0;
    // Patching works in place, so fresh copies are put into the folder before each round.
    if (!CopyImagesToCss(1, CurrentConfigSwitches().ShowDownloadSPI)) return 0;
    // The first failure ends the build; images patched before it stay in the folder.
    for (int kind : kPatchOrder)
        if (!PatchCSSBin(kind)) return 0;
    return 1;
}

// The flash record must already be loaded, for example by LoadFlashInfoFromConfig, because nothing
// here fills it. m_WindowlessBuild is set back to 0 on both ways out.
int CParameterPage::GenerateFWBin() {
    m_WindowlessBuild = 1;
    // The build is for the configuration the page was loaded with (the console build's
    // command line), not for whatever the configuration lists happen to select.
    const std::string loaded = m_ConfigPath;
    BuildFilePaths();
    if (!loaded.empty()) m_ConfigPath = loaded;
    if (!CheckFlashRecordForBuild()) {
        m_WindowlessBuild = 0;
        return 0;
    }
    // The configuration is loaded before composing: the MP images take its Run2Plane.
    LoadConfig();
    // ODS_VALUE has to be derived again after the load and before MakeImagePatcher copies cfg.
    UpdateOutputDriveStrength();
    int ok = 1;
    {
        // One work buffer serves all the kinds in turn and is released at the end of this block,
        // before patching allocates its own images.
        std::vector<uint8_t> buffer(kCssWorkBufferSize);
        for (int kind : kPatchOrder)
            if (!CombineFWBin(kind, buffer.data(), buffer.size())) {
                ok = 0;
                break;
            }
    }
    // Copying waits until every image has been composed, so a failed composition leaves the CSS
    // folder untouched by this build.
    if (ok) ok = CopyImagesToCss(2, 0);
    for (int kind : kPatchOrder) {
        if (!ok) break;
        ok = PatchCSSBin(kind);
    }
    m_WindowlessBuild = 0;
    return ok;
}
