/*
 * Loads, checks and saves the drive settings of one configuration file, driven by a table of keys
 * with their read and write conditions. The name selected in the global list becomes a file path,
 * LoadConfig fills cfg from that file, and SaveConfig writes the same table back in one batch.
 * Type, width and default come from the shared key descriptions, so a key without a description is
 * skipped both ways. The paths must be built before loading or saving. The selected name and the
 * published page pointer are globals shared with other code.
 */
#include "config/qc_setting_page.h"

#include <cstdio>
#include <cstring>
#include <functional>
#include <vector>

#include "config/config_globals.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "platform/file_io.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

namespace {

// One key of the page's record. The field, type, width and default are the configuration
// file's (FindConfigKey); the conditions are this page's own.
struct QcKey {
    const char* section;
    const char* key;
    std::function<bool()> readIf = nullptr;   // null: always
    std::function<bool()> writeIf = nullptr;  // null: always
    // Set for a key whose field must fall to 0 or empty when its read is skipped. Without it the
    // field keeps the value it had before the load, except for the TCG keys, which are reset too.
    bool zeroWhenNotRead = false;
};

bool On(int flag) { return flag != 0; }

// The table is built once, on the first call, but its conditions are evaluated at each load and
// save. A switch changed in between therefore takes effect without rebuilding anything.
const std::vector<QcKey>& QcKeys() {
    // Captures the switch itself and not its current value, so the flag passed in must outlive the
    // static table, as a global does.
    auto sw = [](const int& flag) { return [&flag] { return On(flag); }; };
    // Stage 1 serves both thermal features, so either switch enables it; stages 2 and 3 need
    // g_ShowThermalStage.
    auto thermal1 = [] { return On(g_ShowThermalStage) || On(g_EnableBasicThermalThrottle); };
    static const std::vector<QcKey> keys = {
        // Disk.
        {"TEST", "MODELSTRING"},
        {"TEST", "VENDORSPECIFIC"},
        {"TEST", "FIRMWAREVERSION"},
        {"TEST", "SNLEN"},
        {"TEST", "CAPACITYTYPE"},
        {"TEST", "DISKSIZE"},
        {"TEST", "MANUALCAP"},
        {"TEST", "DISKTYPE"},
        // Drive options.
        {"CID", "PROGRAMFAILHANDLE"},
        {"CID", "HwWriteProtect"},
        {"CID", "EnATAWriteCache"},
        {"CID", "FlushDRAM"},
        {"CID", "EnableSMART"},
        {"CID", "PHYEvent"},
        {"CID", "OutputUART"},
        {"CID", "SCT"},
        {"CID", "DisableSSC"},
        {"CID", "DisableSmartC7", sw(g_ShowDisableSmartC7Option), sw(g_ShowDisableSmartC7Option)},
        {"CID", "SmartC7Be0", [] { return On(g_ShowSmartC7Always0Option) || On(g_MarwickLog); },
         sw(g_ShowSmartC7Always0Option)},
        {"CID", "SSCRange"},
        {"CID", "FlashCacheProgram"},
        {"CID", "ENUNC"},
        {"CID", "ToggleDASP"},
        {"CID", "SupportDEVSLP"},
        {"CID", "DevSlpNoSlb"},
        {"CID", "FwPartialToSlumber"},
        {"CID", "STANDBY"},
        {"CID", "HIPM"},
        {"CID", "DIPM"},
        {"CID", "DisableSmartTemp"},
        {"CID", "FixDeviceTemperature"},
        {"CID", "SetPeakTemp", sw(g_ShowSetPeakTemp), sw(g_ShowSetPeakTemp)},
        {"CID", "AdjustTemperatureValue"},
        {"CID", "MaxSATAspeed"},
        {"CID", "FlashDDRSpeed"},
        {"CID", "ReadRetryIteration"},
        {"CID", "SmartVendorID"},
        {"CID", "WWN16"},
        {"CID", "WWN"},
        {"CID", "WWNStr"},
        {"CID", "ENEARLYMOVERETIRE"},
        {"CID", "EarlyMoveTH"},
        {"CID", "EarlyRetireTH"},
        {"CID", "EarlyRetirePE"},
        {"CID", "RDTLedLowActive"},
        {"CID", "ForceIMSetFeature"},
        {"CID", "OutputDriveStrength", sw(g_ShowOutputDriveStrength),
         sw(g_ShowOutputDriveStrength)},
        // Security (the TCG-dependent keys are read below).
        {"CID", "AES"},
        {"CID", "TCG"},
        {"CID", "IEEE1667"},
        {"CID", "Pyrite"},
        {"CID", "Opalite"},
        {"CID", "PSID"},
        {"CID", "MSID"},
        // SATA signal.
        {"CID", "SataTxPreEmphasisGen1", sw(g_ShowSataSignalAdjustment),
         sw(g_ShowSataSignalAdjustment)},
        {"CID", "SataTxPreEmphasisGen2", sw(g_ShowSataSignalAdjustment),
         sw(g_ShowSataSignalAdjustment)},
        {"CID", "SataTxPreEmphasisGen3", sw(g_ShowSataSignalAdjustment),
         sw(g_ShowSataSignalAdjustment)},
        {"CID", "SataTxAmplitudeGen1", sw(g_ShowSataSignalAdjustment),
         sw(g_ShowSataSignalAdjustment)},
        {"CID", "SataTxAmplitudeGen2", sw(g_ShowSataSignalAdjustment),
         sw(g_ShowSataSignalAdjustment)},
        {"CID", "SataTxAmplitudeGen3", sw(g_ShowSataSignalAdjustment),
         sw(g_ShowSataSignalAdjustment)},
        {"CID", "SataRxEqualizer", sw(g_ShowSataSignalAdjustment), sw(g_ShowSataSignalAdjustment)},
        // Thermal throttling.
        {"CID", "EnThermalThrottling"},
        {"CID", "ThermalThrottlingStage1", thermal1, thermal1},
        {"CID", "ThermalThrottlingStage2", sw(g_ShowThermalStage), sw(g_ShowThermalStage)},
        {"CID", "ThermalThrottlingStage3", sw(g_ShowThermalStage), sw(g_ShowThermalStage)},
        // Test procedure.
        {"TEST", "PRETEST_OPTION"},
        {"CID", "EnableODTandDiffClock"},
        {"TEST", "FormFactor"},
        {"TEST", "ManualFlashDriving"},
        {"TEST", "ManualFlashDrivingValue"},
        {"TEST", "ExtendEraseInterval"},
        {"TEST", "IgnoreEraseFailStatus", sw(g_ShowIgnoreEraseFailStatus),
         sw(g_ShowIgnoreEraseFailStatus)},
        {"TEST", "DRAMCLOCK"},
        {"TEST", "DRAMVENDOR"},
        {"TEST", "DRAMSize"},
        {"TEST", "DRAMSetting"},
        {"TEST", "DUALDRAM"},
        {"TEST", "EnableDramECC"},
        // Carried without a control.
        {"TEST", "DOWNLOADISP"},
        {"TEST", "ISP_TYPE"},
        {"TEST", "DOWNLOADSPI", sw(g_ShowDownloadSPI), sw(g_ShowDownloadSPI)},
        {"TEST", "CHECKRDT"},
        {"TEST", "COPYCOMPARE"},
        {"TEST", "COPYCOMPARETYPE"},
        {"TEST", "COPYCOMPAREPERCENTAGE"},
        {"TEST", "COPYCOMPAREPERCENTAGEMB"},
        {"TEST", "COPYCOMPAREFAILCOUNT"},
        {"TEST", "COPYCOMPARERANDOM"},
        {"TEST", "COPYCOMPARELBACOUNT"},
        {"TEST", "COPYCOMPAREPATTERNORDER"},
        {"TEST", "QC"},
        {"TEST", "STRONGPAGEMODE"},
        {"TEST", "ADJUSTTRANNINGFAILBYPASS", sw(g_ShowAdjFailBypass), nullptr, true},
        {"TEST", "AdjustChannelCE"},
        {"TEST", "Run2Plane", sw(g_ShowRun2Plane), sw(g_ShowRun2Plane), true},
    };
    return keys;
}

// The TCG-dependent security keys: read only when TCG is 1.
const char* const kTcgKeys[] = {"IEEE1667", "Pyrite", "Opalite", "PSID", "MSID"};

// Matches by key name alone, whichever section the entry stands in.
bool IsTcgKey(const char* key) {
    for (const char* k : kTcgKeys)
        if (strcmp(k, key) == 0) return true;
    return false;
}

// The same key may stand in both sections; the page's field is the first one found.
const ConfigKeyDesc* Desc(const QcKey& k) {
    // Only the description lookup falls back to the other section; reads and writes still use the
    // section given in the table. The result is null when neither section knows the key, and
    // callers must test for that.
    const ConfigKeyDesc* d = FindConfigKey(k.section, k.key);
    if (!d) d = FindConfigKey(strcmp(k.section, "TEST") == 0 ? "CID" : "TEST", k.key);
    return d;
}

}  // namespace

CQCSettingPage::CQCSettingPage(bool publish) : cfg(DefaultConfigValues()), m_Published(publish) {
    // Publishing replaces whichever page the global pointed to before.
    if (publish) g_QCSettingPage = this;
}

CQCSettingPage::~CQCSettingPage() {
    // Clears the global only while it still points here, so destroying an older page does not
    // withdraw one published later.
    if (m_Published && g_QCSettingPage == this) g_QCSettingPage = nullptr;
}

// Takes the name from the current list index. When the index is out of range or its entry is null,
// the global name ends up empty and m_ConfigPath is left as it was.
void CQCSettingPage::BuildFilePaths() {
    m_ProgramFolder = mp::ProgramFolder();
    m_SettingFilePath = m_ProgramFolder + "\\RAR_UD\\Setting.set";
    memset(g_ConfigName, 0, sizeof g_ConfigName);
    if (g_ConfigCurrentIndex >= 0 && g_ConfigCurrentIndex < g_ConfigNameCount &&
        g_ConfigNames[g_ConfigCurrentIndex]) {
        CopyBounded(g_ConfigName, sizeof g_ConfigName, g_ConfigNames[g_ConfigCurrentIndex]);
        // Must follow the copy, because the path is put together from g_ConfigName.
        BuildConfigPath();
    }
}

void CQCSettingPage::BuildConfigPath() {
    if (m_ProgramFolder.empty()) m_ProgramFolder = mp::ProgramFolder();
    // An empty name names "\Config\.ini", as the station always did; a name with a separator
    // must not lead the reads and writes out of the folder.
    if (g_ConfigName[0] && !mp::IsSafeFileComponent(g_ConfigName, sizeof g_ConfigName - 1)) {
        // The empty path also stops SaveConfig, which returns at once without one.
        m_ConfigPath.clear();
        return;
    }
    m_ConfigPath = m_ProgramFolder + "\\Config\\" + g_ConfigName + ".ini";
}

// One snapshot of the file serves the whole load. Table keys come first, then the values that need
// a fallback or have no table entry.
void CQCSettingPage::LoadConfig() {
    const mp::ProfileSnapshot file(m_ConfigPath);
    auto readInt = [&](const char* s, const char* k, int def) { return file.GetInt(s, k, def); };
    // Read ahead of the loop because it decides whether the security keys are read, wherever they
    // stand in the table.
    const int tcg = readInt("CID", "TCG", 0);
    for (const QcKey& k : QcKeys()) {
        const ConfigKeyDesc* d = Desc(k);
        if (!d) continue;
        bool read = !k.readIf || k.readIf();
        if (IsTcgKey(k.key) && tcg != 1) read = false;
        if (!read) {
            // ADJUSTTRANNINGFAILBYPASS has a read condition but no write condition: with its
            // switch off it is zeroed here and the next save stores 0. The TCG keys have no write
            // condition either, so a load with TCG other than 1 followed by a save stores them as
            // 0 or empty.
            if (k.zeroWhenNotRead || IsTcgKey(k.key)) {
                if (d->type == ConfigKeyType::kText)
                    SetConfigText(&cfg, *d, "");
                else
                    SetConfigInt(&cfg, *d, 0);
            }
            continue;
        }
        if (d->type == ConfigKeyType::kInt || d->type == ConfigKeyType::kByte) {
            SetConfigInt(&cfg, *d, readInt(k.section, k.key, d->intDefault));
        } else {
            // One byte more than the described width, for the terminator.
            std::vector<char> text(d->width + 1);
            file.GetString(k.section, k.key, d->textDefault ? d->textDefault : "", text.data(),
                           static_cast<uint32_t>(text.size()));
            // This type is fetched as text within its width and only then converted, so
            // non-numeric text becomes 0.
            if (d->type == ConfigKeyType::kIntAsText)
                SetConfigInt(&cfg, *d, atoi(text.data()));
            else
                SetConfigText(&cfg, *d, text.data());
        }
    }
    // An empty order becomes "0" in cfg, and a later save writes that to the file.
    if (cfg.COPYCOMPAREPATTERNORDER[0] == '\0') strcpy(cfg.COPYCOMPAREPATTERNORDER, "0");
    // A configuration from before SetPeakTemp keeps the older key's value.
    if (g_ShowSetPeakTemp && cfg.SetPeakTemp == 255)
        cfg.SetPeakTemp = readInt("CID", "MaxTemp54", 0);
    // Reads RestrictCH0CE to RestrictCH3CE. They are not in the table, so SaveConfig does not
    // write them back.
    for (int c = 0; c < 4; ++c)
        cfg.RestrictCHCE[c] = static_cast<uint8_t>(
            readInt("CID", ("RestrictCH" + std::to_string(c) + "CE").c_str(), 0));
    // With the switch off these three fields keep their earlier values. Like the channel
    // restrictions above, they are read but not saved by this page.
    if (g_MarwickLog) {
        cfg.Smart5Be0 = readInt("CID", "Smart5Be0", 0);
        cfg.SmartC3Be0 = readInt("CID", "SmartC3Be0", 0);
        cfg.SmartC4Be0 = readInt("CID", "SmartC4Be0", 0);
    }
    // The version is a member of the page and not a cfg field, so load and save each handle it
    // outside the table.
    memset(m_ISPVersion, 0, sizeof m_ISPVersion);
    file.GetString("TEST", "ISPVersion", "", m_ISPVersion, sizeof m_ISPVersion);
}

// Gathers all values first and hands them over in one batch. Nothing is reported to the caller,
// neither a missing path nor the outcome of the write.
void CQCSettingPage::SaveConfig() const {
    if (m_ConfigPath.empty()) return;
    std::vector<mp::ProfileWrite> writes;
    auto put = [&](const char* section, const char* key, const std::string& value) {
        writes.push_back({section, key, value});
    };
    for (const QcKey& k : QcKeys()) {
        // A key whose write condition is false is left out of the batch, so this page puts no new
        // value in the file for it.
        if (k.writeIf && !k.writeIf()) continue;
        const ConfigKeyDesc* d = Desc(k);
        if (!d) continue;
        // Everything except plain text goes out as a decimal number, including the type that is
        // read as text and converted.
        const std::string value = d->type == ConfigKeyType::kText
                                      ? std::string(GetConfigText(cfg, *d))
                                      : std::to_string(GetConfigInt(cfg, *d));
        put(k.section, k.key, value);
        // Two keys are kept in both sections with one value.
        if (strcmp(k.key, "ExtendEraseInterval") == 0 ||
            strcmp(k.key, "IgnoreEraseFailStatus") == 0)
            put("CID", k.key, value);
    }
    put("TEST", "ISPVersion", m_ISPVersion);
    mp::WriteProfileBatch(m_ConfigPath, writes);
}

// The identifiers are judged from the arguments, not from cfg, and only when opal is set; the
// temperature comes from cfg and is checked in either case. The first problem found is shown and
// ends the check.
int CQCSettingPage::CheckFields(int opal, const std::string& psid, const std::string& msid) const {
    // g_SkipFillPSID waives the PSID length only. The MSID still needs exactly 16 or 32
    // characters, so an empty one is refused whenever opal is set.
    if (opal && !g_SkipFillPSID && psid.size() != 32) {
        mp::ShowMessage("Please check PSID length whether is 32!!\n", "ERROR");
        return 0;
    }
    if (opal && msid.size() != 16 && msid.size() != 32) {
        mp::ShowMessage("Please check MSID length whether is 16 or 32!!\n", "ERROR");
        return 0;
    }
    if (cfg.AdjustTemperatureValue < -99 || cfg.AdjustTemperatureValue > 127) {
        mp::ShowMessage("Please Check Adjust Temperature Value(Only support -99 ~ 127) !!\n",
                        "ERROR");
        return 0;
    }
    return 1;
}

// Relies on m_ProgramFolder being filled already by one of the path builders, as it has no
// fallback of its own. Returns 0 for a title that is not a plain file name or for a failed copy.
int CQCSettingPage::CopyLoadConfigAsFileToDefaultDir() const {
    if (!mp::IsSafeFileComponent(m_SaveAsTitle, kConfigNameSize - 5)) return 0;
    const std::string target = m_ProgramFolder + "\\Config\\" + m_SaveAsTitle + ".ini";
    // The chosen file may already be the one in the Config folder, perhaps under another spelling;
    // that counts as done and avoids copying a file onto itself.
    if (target == m_SaveAsPath || mp::NativePath(target) == mp::NativePath(m_SaveAsPath)) return 1;
    return mp::CopyFileReplace(mp::NativePath(m_SaveAsPath), mp::NativePath(target)) ? 1 : 0;
}
