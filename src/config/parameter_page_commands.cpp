// The Parameter page's configuration commands that do not need a window: the checks before a
// save, the published selection and the "Load Config from" copy.
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config/parameter_page.h"
#include "config/setting_bounds.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

// Stops at the first value refused, after its message; 1 means all three Gens passed. The last
// values accepted are 79 for pre-emphasis and 127 for amplitude, so 80 and 128 are already
// refused. Blank text reads as 0 through atoi and passes.
int CheckSataTx(const SataTxTexts& tx) {
    // Each Gen is checked whole before the next one.
    for (int gen = 0; gen < 3; ++gen) {
        if (atoi(tx.preEmphasis[gen].c_str()) >= 80) {
            mp::ShowMessage("Sata Tx PreEmphasis > 80!", mp::kApplicationName);
            return 0;
        }
        if (atoi(tx.amplitude[gen].c_str()) >= 128) {
            mp::ShowMessage("Sata Tx Amplitude > 128!", mp::kApplicationName);
            return 0;
        }
    }
    return 1;
}

// The signal texts come first, and the security part runs only when one of the two barcode
// switches is exactly 1. That part decides by the stored AES and TCG keys, not by what cfg held
// before the call.
int CParameterPage::CheckSataTxAndSecurity(const SataTxTexts& tx) {
    if (!CheckSataTx(tx)) return 0;
    if (g_ShowBarcodePSIDMSID == 1 || g_ShowBarcodePSID == 1) {
        // The stored value replaces cfg.AES even when the check then fails. A missing key reads as
        // 0 and is refused like a switched-off one; in that case cfg.TCG is not refreshed, because
        // the method returns first.
        cfg.AES = GetPrivateProfileInt("CID", "AES", 0, m_ConfigPath.c_str());
        if (cfg.AES == 0) {
            mp::ShowMessage("Please check AES because you turn on ShowBarcodePSIDMSID!",
                            mp::kApplicationName);
            return 0;
        }
        cfg.TCG = GetPrivateProfileInt("CID", "TCG", 0, m_ConfigPath.c_str());
        if (cfg.TCG == 0) {
            mp::ShowMessage("Please check Opal because you turn on ShowBarcodePSIDMSID!",
                            mp::kApplicationName);
            return 0;
        }
    }
    return 1;
}

// Refuses one combination only: a download with ispType 1 while both doRdt and doLts are off.
// Either of the two tests is enough to pass, and other ispType values are not examined.
int CParameterPage::CheckRdtFirmwareChoice(int downloadIsp, int ispType, int doRdt,
                                           int doLts) const {
    if (downloadIsp && ispType == 1 && !doRdt && !doLts) {
        mp::ShowMessage("Please check do RDT or do LTS because download RDT FW!",
                        mp::kApplicationName);
        return 0;
    }
    return 1;
}

int CParameterPage::CheckThermalStages(int enabled, const char* s1, const char* s2,
                                       const char* s3) const {
    // With the feature off the three texts are not parsed, so leftover or blank stages do not
    // block the caller.
    if (!enabled) return 1;
    const int a = atoi(s1), b = atoi(s2), c = atoi(s3);
    // Limits are inclusive and equal neighbours are allowed: 70/70/70 passes, while 80/75/90 fails
    // because the second stage is below the first. Blank text reads as 0 and falls under the lower
    // limit of 20.
    const bool bad =
        a < 20 || a > 100 || b < 20 || b > 100 || c < 20 || c > 120 || b < a || c < a || c < b;
    if (bad) {
        mp::ShowMessage(
            "Stage1/Stage2 value must 20~100;Stage3 value must 20~120\nStage2 >= Stage1 and "
            "Stage3 >= Stage1/Stage2!",
            mp::kApplicationName);
        return 0;
    }
    return 1;
}

// Returns 1 when the settings may be used and 0 after the first failed check. The length bound is
// tested before SerialLength(cfg) feeds the serial rule. An empty savePath means that the serial
// is judged against the page's own configuration file.
int CParameterPage::CheckRunSettings(const std::string& savePath) {
    if (!CheckBound(kTimeoutBound, cfg.TIMEOUT) || !CheckBound(kSerialLengthBound, cfg.SNLEN))
        return 0;
    // The first serial as Start checks it, by the same rule.
    const std::string problem =
        CountedSerialProblem(cfg.SNRULE, cfg.SERIALBEGIN, cfg.SERIALMASK, SerialLength(cfg),
                             g_SN16 != 0, savePath.empty() ? m_ConfigPath : savePath);
    if (!problem.empty()) {
        mp::ShowMessage(problem, "ERROR");
        return 0;
    }
    // With copy-compare off, its remaining settings are neither corrected nor checked.
    if (!cfg.COPYCOMPARE) return 1;
    // An out-of-range sector count is replaced in cfg instead of being refused. This has to come
    // before the input is filled below, so that the verdict is reached on the corrected count.
    if (!InBound(kCopyCompareSectorsBound, cfg.COPYCOMPARELBACOUNT))
        cfg.COPYCOMPARELBACOUNT = kCopyCompareDefaultSectors;
    // The pattern table and files belong to the copy-compare dialog: they are checked as the
    // file holds them, with the page's own values for the rest.
    CopyCompareInput in = ReadCopyCompareInput(m_ConfigPath);
    in.spanType = cfg.COPYCOMPARETYPE;
    in.percent = cfg.COPYCOMPAREPERCENTAGE;
    in.tenMbUnits = cfg.COPYCOMPAREPERCENTAGEMB;
    in.sectorsPerTransfer = cfg.COPYCOMPARELBACOUNT;
    // The copy takes at most 63 characters, so it ends there even if no terminator is found.
    in.schedule.assign(cfg.COPYCOMPAREPATTERNORDER, strnlen(cfg.COPYCOMPAREPATTERNORDER, 63));
    const CopyCompareVerdict verdict = CheckCopyCompareInput(in);
    if (verdict.fault == CopyCompareFault::kNone) return 1;
    mp::ShowMessage(verdict.message, "ERROR");
    return 0;
}

// Compares the first serial in the file with the length now set, and returns 1 to go on. A stored
// serial of 20 characters asks the question at length 16 but not at length 20 or more. Without a
// path or a stored key there is nothing to shorten, so no question is shown.
int CParameterPage::ConfirmFirstSerialCut() const {
    if (m_ConfigPath.empty() || !mp::ProfileHasKey(m_ConfigPath, "TEST", "SERIALBEGIN")) return 1;
    const std::string stored = mp::ProfileString(m_ConfigPath, "TEST", "SERIALBEGIN", "", 255);
    const int length = SerialLength(cfg);
    if (static_cast<int>(stored.size()) <= length) return 1;
    // The question names the file without its folder; a path with no separator is shown whole.
    const size_t slash = m_ConfigPath.find_last_of("/\\");
    char text[512];
    std::snprintf(text, sizeof text,
                  "SN Length %d cuts the first serial %s of %s to %s.\r\nDo you want to save "
                  "the shorter first serial? No keeps the stored one and saves nothing.",
                  length, stored.c_str(),
                  m_ConfigPath.c_str() + (slash == std::string::npos ? 0 : slash + 1),
                  cfg.SERIALBEGIN);
    // No is the default button, and any answer other than Yes returns 0, so a hasty Enter keeps
    // the stored serial.
    return mp::ShowMessage(text, "QUESTION",
                           mp::MB_YESNO | mp::MB_ICONQUESTION | mp::MB_DEFBUTTON2) == mp::IDYES
               ? 1
               : 0;
}

// Reports one problem at a time: the fixed table is walked in order, then come the checks that
// depend on switches or on the capacity type. It changes nothing in cfg.
int CParameterPage::CheckFieldRanges() const {
    struct Range {
        int value, low, high;
        const char* message;
    };
    const Range ranges[] = {
        {cfg.AdjustTemperatureValue, -99, 127,
         "Please Check Adjust Temperature Value(Only support -99 ~ 127) !!\n"},
        {cfg.EraseCountThreshold, 0, 65535,
         "Please Check EraseCntTH Value(Only support 0 ~ 65535) !!\n"},
        {cfg.ValidSpareBlockThreshold, 0, 255,
         "Please Check ValidSprBkTh Value(Only support 0 ~ 255) !!\n"},
        {cfg.MaxEraseCountStep, 0, 65535,
         "Please Check MaxEraseCntStep Value(Only support 0 ~ 65535) !!\n"},
        {cfg.AvgEraseCountStep, 0, 65535,
         "Please Check AvgEraseCntStep Value(Only support 0 ~ 65535) !!\n"},
    };
    for (const Range& r : ranges) {
        if (r.value < r.low || r.value > r.high) {
            mp::ShowMessage(r.message, "ERROR");
            return 0;
        }
    }
    // The PE ratings are unsigned in the firmware: a negative text reads as a huge number.
    auto unsignedOf = [](const char* text) { return static_cast<unsigned>(atoi(text)); };
    // The two separate ratings take precedence over the single one. With both switches on, an SLC
    // value of 300 is refused here, although the single rating would accept it up to 65535.
    if (g_ShowNandPECycle_SLCTLC) {
        if (unsignedOf(cfg.NandPECycle_SLC) > 255) {
            mp::ShowMessage("Please Check Nand PE SLC Value(Only support 0 ~ 255) !!\n", "ERROR");
            return 0;
        }
        if (unsignedOf(cfg.NandPECycle_TLC) > 255) {
            mp::ShowMessage("Please Check Nand PE TLC Value(Only support 0 ~ 255) !!\n", "ERROR");
            return 0;
        }
    } else if (g_ShowNandPECycle && unsignedOf(cfg.NandPECycle_SLC) > 65535) {
        mp::ShowMessage("Please Check Nand PE Value(Only support 0 ~ 65535) !!\n", "ERROR");
        return 0;
    }
    // Zero counts as no selection, and it is refused only while the switch for this setting is on.
    if (g_ShowOutputDriveStrength && cfg.OutputDriveStrength == 0) {
        mp::ShowMessage("Please selected Flash Output Strength!", "Warning!!");
        return 0;
    }
    // Only capacity types 2 and 3 depend on the manual size. Empty or non-numeric text converts to
    // 0 and is refused.
    if ((cfg.CAPACITYTYPE == 2 || cfg.CAPACITYTYPE == 3) &&
        strtoll(cfg.MANUALCAP, nullptr, 10) == 0) {
        mp::ShowMessage("Manual Disk Size, it must > 0 !!\n", "ERROR");
        return 0;
    }
    return 1;
}

// Sets the global name, stores it as LISTNO and then rebuilds the configuration path, in that
// order. A null name is published as empty. The global buffer is cleared before the copy, so name
// must not point into g_ConfigName.
void CParameterPage::PublishConfigName(const char* name) {
    memset(g_ConfigName, 0, sizeof g_ConfigName);
    CopyBounded(g_ConfigName, sizeof g_ConfigName, name ? name : "");
    if (m_SettingFilePath.empty()) BuildFilePaths();
    WritePrivateProfileString("INITIAL", "LISTNO", g_ConfigName, m_SettingFilePath.c_str());
    BuildConfigPath();
}

void CParameterPage::WriteLoadConfigFrom(int on) {
    // Any nonzero argument is stored as 1, so the key holds either "0" or "1".
    m_LoadConfigFrom = on ? 1 : 0;
    if (m_SettingFilePath.empty()) BuildFilePaths();
    WritePrivateProfileString("INITIAL", "ISLOADCONFIGAS", std::to_string(m_LoadConfigFrom).c_str(),
                              m_SettingFilePath.c_str());
}

int CParameterPage::CopyLoadConfigAsFileToDefaultDir() const {
    // The title comes from a file the operator picked or from the settings file: it must name
    // a file inside "\Config\".
    if (!mp::IsSafeFileComponent(m_LoadConfigFromTitle, kConfigNameSize - 5)) return 0;
    const std::string folder = m_ProgramFolder.empty() ? mp::ProgramFolder() : m_ProgramFolder;
    const std::string target = folder + "\\Config\\" + m_LoadConfigFromTitle + ".ini";
    // When source and target are one file there is nothing to copy, and that counts as success.
    // The second comparison catches two spellings that differ as text but give the same native
    // path.
    if (target == m_LoadConfigFromPath) return 1;
    if (mp::NativePath(target) == mp::NativePath(m_LoadConfigFromPath)) return 1;
    return mp::CopyFileReplace(mp::NativePath(m_LoadConfigFromPath), mp::NativePath(target)) ? 1
                                                                                             : 0;
}

void CParameterPage::RefreshConfigNames() {
    LoadConfigNameList();
    // Index 0 stays selected when no name in the reloaded list equals the title.
    g_ConfigCurrentIndex = 0;
    for (int i = 0; i < g_ConfigNameCount; ++i) {
        // The null test must come first, since comparing a std::string with a null pointer is
        // undefined. The first match wins if a name occurs twice.
        if (g_ConfigNames[i] && m_LoadConfigFromTitle == g_ConfigNames[i]) {
            g_ConfigCurrentIndex = i;
            break;
        }
    }
    g_ConfigSelectedIndex = g_ConfigCurrentIndex;
}
