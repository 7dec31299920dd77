/*
 * Loads the station's switches from one settings file into process-wide globals and checks them
 * against each other. LoadSwitchBlock sets the order: the readers take the keys as written, two
 * checks look for switches that exclude one another, and after a pass the dependent values are
 * derived and the option check boxes read. Integer keys default to 0, except CheckFlashIdCount (6)
 * and SaveLogFile (1). The readers write the globals directly, so a failed check leaves the values
 * read so far in place.
 */
#include "device/switch_block.h"

#include <cstring>

#include "device/utilities.h"
#include "platform/message_sink.h"
#include "platform/paths.h"
#include "platform/profile.h"

// Plain ints without a lock, so a load has to finish before another thread reads them. A new
// switch needs a definition here, a line in ResetSwitchBlock and a read in one of the readers;
// without the reset line its old value would survive a reset.
int g_PHYMODIFY = 0;
int g_ENABLECLEARSMARTTOOL = 0;
int g_ShowSecurityLock = 0;
int g_ShowDownloadMicrocode = 0;
int g_ShowSetMID = 0;
int g_BeQCTool = 0;
int g_EnPirelMode = 0;
int g_ENABLEQORMODE = 0;
int g_ENBELVORTEXFEATURE = 0;
int g_ENABLEQORTALVIK = 0;
int g_ENABLEMAXWINDOWS = 0;
int g_ENABLELEDFIXTURE = 0;
int g_ENDEBUGLOG = 0;
int g_EnAutoRunTest = 0;
int g_ENABLEBARCODE = 0;
int g_ShowTrainingWindow = 0;
int g_ENDBGMODE = 0;
int g_ENABLENETCONNECT = 0;
int g_AUTOCONNECTNET = 0;
int g_ENABLENEWPSD = 0;
int g_ENABLECLEARSMARTFEATURE = 0;
int g_ENABLECONVERTUFDINFO = 0;
int g_QCTestOnly = 0;
int g_ENABLEGESTOWWN = 0;
int g_ENABLERXBWWN = 0;
int g_ENABLEMES = 0;
int g_ENSNINDICATOR = 0;
int g_EnInitCardWithSNChanger = 0;
int g_SkipWWN = 0;
int g_SkipFillPSID = 0;
int g_SETTINGBYPASSVOLUMES = 0;
int g_ShowSetPeakTemp = 0;
int g_ShowDisableSmartC7Option = 0;
int g_ShowSmartC7Always0Option = 0;
int g_IntelL06B = 0;
int g_ENEBRAK = 0;
int g_ENABLE_MP_LOG = 0;
int g_ShowAdjFailBypass = 0;
int g_ShowSSCRange = 0;
int g_ShowManualFlashDriving = 0;
int g_ENABLEEBRAKRESULTFORMAT = 0;
int g_OpenScan = 0;
int g_OpenMP = 0;
int g_FinishClose = 0;
int g_ENABLEDEFAULTWWN = 0;
int g_ShowDownloadSPI = 0;
int g_SupportHotKey = 0;
int g_ENABLEERASESYSTEMBLOCK = 0;
int g_SN16 = 0;
int g_ShowOutputDriveStrength = 0;
int g_ENAUTOBATCHMODE = 0;
int g_MarwickLog = 0;
int g_ShowSataSignalAdjustment = 0;
int g_ShowRun2Plane = 0;
int g_ShowNoRestriction = 0;
int g_ShowMoreFlashClock = 0;
int g_ShowThermalStage = 0;
int g_EnableBasicThermalThrottle = 0;
int g_AutoScan = 0;
int g_AllowSLCNum = 0;
int g_FrontBlockAddress = 0;
int g_ShowIgnoreEraseFailStatus = 0;
int g_EnableLoadPSID = 0;
int g_ShowResetAPI = 0;
int g_ShowTolk = 0;
int g_ShowTranAdjMaxECC = 0;
int g_ShowNandPECycle = 0;
int g_ShowNandPECycle_SLCTLC = 0;
int g_ShowPPID = 0;
// Holds 0 until ReadSettings runs; after ApplyDerivedSettings it lies between 3 and 6.
int g_CheckFlashIdCount = 0;
int g_ShowTMP102 = 0;
int g_ShowTMP10X = 0;
int g_ShowShortStroke = 0;
int g_B16 = 0;
int g_ShowBarcodePSIDMSID = 0;
int g_BarcodeSNRightJustify = 0;
int g_ShowSmartOption = 0;
int g_ShowDynamicSLCSize = 0;
int g_ShowWholeDriveStrongPage = 0;
int g_DoNotCheckThermalStage = 0;
int g_ShowThermalThrottlingPolicy = 0;
int g_ShowEnableShallowErase = 0;
int g_ShowTestWritePerformance = 0;
int g_ShowReadCountSetting = 0;
int g_ShowSupportSCP = 0;
int g_FennixUpdateOptionToBin = 0;
int g_WriteFennixNewRDTOption = 0;
int g_SNALIGNRIGHT = 0;
int g_ShowGUID = 0;
int g_CheckBarcodeSNAllInput = 0;
int g_CheckBarcodeAllInput = 0;
int g_ENABLETRELBYWWN = 0;
int g_ShowQuillmarCustomization = 0;
int g_ENGINEERMODE = 0;
int g_ShowFLASHODT = 0;
int g_ShowFLASHODT_RW = 0;
int g_HardResetNoP26P27Off = 0;
int g_ENQTESSDCAPA = 0;
int g_TT_TempConfig1 = 0;
int g_TT_TempConfig2 = 0;
int g_ShowQuickErase = 0;
int g_ShowBarcodePSID = 0;
int g_ForceUpdateNewCID = 0;
int g_ENABLEAUTOTEST = 0;
int g_SaveLogFile = 0;
int g_ClearSmart = 0;
int g_ENPSIDChange = 0;

// Room for 31 characters and the NUL; ReadFrameSettings passes this size to the read.
char g_IcVersionText[32] = "";
// 0 means ReadFrameSettings has not run since the start or the last reset; afterwards it is 2423
// or 2424.
int g_ControllerIcVersion = 0;

namespace {

// Fixes the argument order for the readers below: file first, default last. The default is what a
// missing key yields, so deleting a key from the file is the same as writing its default.
int ReadInt(const std::string& file, const char* section, const char* key, int def) {
    return GetPrivateProfileInt(section, key, def, file.c_str());
}

}  // namespace

// Adds the separator itself, so the program folder is expected without a trailing one: "C:\Tool"
// gives "C:\Tool\RAR_UD\Setting.set". The path is built anew on each call, and each reader calls
// it once and uses that copy for its keys.
std::string SettingFilePath() { return mp::ProgramFolder() + "\\RAR_UD\\Setting.set"; }

// Puts the switches back to their values at program start. That is not the state an empty settings
// file gives: after a reset g_CheckFlashIdCount and g_SaveLogFile are 0, while a load with those
// keys missing makes them 6 and 1. Code that resets must therefore load again before it relies on
// either.
void ResetSwitchBlock() {
    g_PHYMODIFY = 0;
    g_ENABLECLEARSMARTTOOL = 0;
    g_ShowSecurityLock = 0;
    g_ShowDownloadMicrocode = 0;
    g_ShowSetMID = 0;
    g_BeQCTool = 0;
    g_EnPirelMode = 0;
    g_ENABLEQORMODE = 0;
    g_ENBELVORTEXFEATURE = 0;
    g_ENABLEQORTALVIK = 0;
    g_ENABLEMAXWINDOWS = 0;
    g_Fennix = 0;
    g_ENABLESORTUSB = 0;
    g_ENABLELEDFIXTURE = 0;
    g_ENDEBUGLOG = 0;
    g_EnAutoRunTest = 0;
    g_ENABLEBARCODEWWN = 0;
    g_ENABLEBARCODE = 0;
    g_ShowTrainingWindow = 0;
    g_ENDBGMODE = 0;
    g_ENABLENETCONNECT = 0;
    g_AUTOCONNECTNET = 0;
    g_ENABLENEWPSD = 0;
    g_ENABLECLEARSMARTFEATURE = 0;
    g_ENABLECONVERTUFDINFO = 0;
    g_QCTestOnly = 0;
    g_ENABLEGESTOWWN = 0;
    g_ENABLERXBWWN = 0;
    g_ENABLEMES = 0;
    g_ENSNINDICATOR = 0;
    g_EnInitCardWithSNChanger = 0;
    g_SkipWWN = 0;
    g_SkipFillPSID = 0;
    g_SETTINGBYPASSVOLUMES = 0;
    g_ShowSetPeakTemp = 0;
    g_ShowDisableSmartC7Option = 0;
    g_ShowSmartC7Always0Option = 0;
    g_IntelL06B = 0;
    g_ENABLEPATAPASSTHROUGHUDMA = 0;
    g_ENEBRAK = 0;
    g_ENABLE_MP_LOG = 0;
    g_ShowAdjFailBypass = 0;
    g_ShowSSCRange = 0;
    g_ShowManualFlashDriving = 0;
    g_ENABLEEBRAKRESULTFORMAT = 0;
    g_OpenScan = 0;
    g_OpenMP = 0;
    g_FinishClose = 0;
    g_ENABLEDEFAULTWWN = 0;
    g_ShowDownloadSPI = 0;
    g_SupportHotKey = 0;
    g_ENABLEERASESYSTEMBLOCK = 0;
    g_SN16 = 0;
    g_ForceGenesys4Port = 0;
    g_ShowOutputDriveStrength = 0;
    g_ENAUTOBATCHMODE = 0;
    g_MarwickLog = 0;
    g_ShowSataSignalAdjustment = 0;
    g_ShowRun2Plane = 0;
    g_ShowNoRestriction = 0;
    g_ShowMoreFlashClock = 0;
    g_ShowThermalStage = 0;
    g_EnableBasicThermalThrottle = 0;
    g_AutoScan = 0;
    g_AllowSLCNum = 0;
    g_FrontBlockAddress = 0;
    g_ShowIgnoreEraseFailStatus = 0;
    g_EnableLoadPSID = 0;
    g_ShowResetAPI = 0;
    g_ShowTolk = 0;
    g_ShowTranAdjMaxECC = 0;
    g_ShowNandPECycle = 0;
    g_ShowNandPECycle_SLCTLC = 0;
    g_ShowPPID = 0;
    g_CheckFlashIdCount = 0;
    g_ShowTMP102 = 0;
    g_ShowTMP10X = 0;
    g_ShowShortStroke = 0;
    g_B16 = 0;
    g_ShowBarcodePSIDMSID = 0;
    g_BarcodeSNRightJustify = 0;
    g_ShowSmartOption = 0;
    g_ShowDynamicSLCSize = 0;
    g_ShowWholeDriveStrongPage = 0;
    g_DoNotCheckThermalStage = 0;
    g_ShowThermalThrottlingPolicy = 0;
    g_ShowEnableShallowErase = 0;
    g_ShowTestWritePerformance = 0;
    g_ShowReadCountSetting = 0;
    g_ShowSupportSCP = 0;
    g_FennixUpdateOptionToBin = 0;
    g_WriteFennixNewRDTOption = 0;
    g_SNALIGNRIGHT = 0;
    g_ShowGUID = 0;
    g_CheckBarcodeSNAllInput = 0;
    g_CheckBarcodeAllInput = 0;
    g_ENABLETRELBYWWN = 0;
    g_ShowQuillmarCustomization = 0;
    g_ENGINEERMODE = 0;
    g_ShowFLASHODT = 0;
    g_ShowFLASHODT_RW = 0;
    g_HardResetNoP26P27Off = 0;
    g_ENQTESSDCAPA = 0;
    g_TT_TempConfig1 = 0;
    g_TT_TempConfig2 = 0;
    g_ShowQuickErase = 0;
    g_ShowBarcodePSID = 0;
    g_ForceUpdateNewCID = 0;
    g_ENABLEAUTOTEST = 0;
    g_SaveLogFile = 0;
    g_ClearSmart = 0;
    g_ENPSIDChange = 0;
    // Ending the text at its first character is enough, since it is read as a C string.
    g_IcVersionText[0] = '\0';
    g_ControllerIcVersion = 0;
}

// Reads the switches for the tool's mode. LoadSwitchBlock calls it first, but it uses no value
// from the other readers, so it can also run by itself.
void ReadModeOptions() {
    const std::string file = SettingFilePath();
    g_PHYMODIFY = ReadInt(file, "FUNCTION", "PHYMODIFY", 0);
    g_ENABLECLEARSMARTTOOL = ReadInt(file, "OPTION", "ENABLECLEARSMARTTOOL", 0);
    // The three Show switches depend on ENABLECLEARSMARTTOOL. When that is 0 their keys are not
    // read and the globals keep what they held: 0 after a start or a reset, but the earlier value
    // if a previous load had turned them on. ResetSwitchBlock before a repeated load clears them.
    if (g_ENABLECLEARSMARTTOOL) {
        g_ShowSecurityLock = ReadInt(file, "OPTION", "ShowSecurityLock", 0);
        g_ShowDownloadMicrocode = ReadInt(file, "OPTION", "ShowDownloadMicrocode", 0);
        g_ShowSetMID = ReadInt(file, "OPTION", "ShowSetMID", 0);
    }
    g_BeQCTool = ReadInt(file, "FUNCTION", "BeQCTool", 0);
    g_EnPirelMode = ReadInt(file, "OPTION", "EnPirelMode", 0);
}

// Each switch is written on every call, so reading again after a key was removed from the file
// turns that switch off.
void ReadCustomerOptions() {
    const std::string file = SettingFilePath();
    g_ENABLEQORMODE = ReadInt(file, "OPTION", "ENABLEQORMODE", 0);
    g_ENBELVORTEXFEATURE = ReadInt(file, "OPTION", "ENBELVORTEXFEATURE", 0);
    g_ENABLEQORTALVIK = ReadInt(file, "OPTION", "ENABLEQORTALVIK", 0);
}

// Fills the controller version and the window settings. members may be null: the globals are still
// set and only the title suffix is dropped.
void ReadFrameSettings(FrameSettingMembers* members) {
    const std::string file = SettingFilePath();
    // The default "0" does not contain the searched text, so a file without ICVersion ends up as
    // 2423.
    GetPrivateProfileString("CONTROLLER", "ICVersion", "0", g_IcVersionText,
                            sizeof(g_IcVersionText), file.c_str());
    // A substring match, sensitive to case: "4810AA" with other text before or after it gives
    // 2424, while "4810aa", "4810" or an empty value gives 2423. The match runs on the text as
    // stored, so it has to fall within the first 31 characters.
    g_ControllerIcVersion = strstr(g_IcVersionText, "4810AA") ? 2424 : 2423;
    // Limits the title suffix to 34 characters and the NUL.
    char title[35];
    GetPrivateProfileString("OPTION", "TITLEBARSTR", "", title, sizeof(title), file.c_str());
    if (members) members->titleBarSuffix = title;
    g_ENABLEMAXWINDOWS = ReadInt(file, "OPTION", "ENABLEMAXWINDOWS", 0);
    g_Fennix = ReadInt(file, "OPTION", "Fennix", 0);
}

// Reads the four serial-changer switches from two sections, [OPTION] and [SNINDICATOR]. It touches
// nothing else, so these can be refreshed without reloading the whole block; ReadSettings calls it
// as part of the full load.
void ReadSnChangerOptions() {
    const std::string file = SettingFilePath();
    g_EnInitCardWithSNChanger = ReadInt(file, "OPTION", "EnInitCardWithSNChanger", 0);
    g_SkipWWN = ReadInt(file, "OPTION", "SkipWWN", 0);
    g_ENSNINDICATOR = ReadInt(file, "SNINDICATOR", "ENSNINDICATOR", 0);
    g_ENPSIDChange = ReadInt(file, "SNINDICATOR", "ENPSIDChange", 0);
}

// Reads the bulk of the switches. members may be null: its two fields are skipped and the globals
// are filled all the same. Values are stored as the file has them, with no range check or
// comparison; that is left to the conflict checks and ApplyDerivedSettings, which therefore have
// to run afterwards.
void ReadSettings(MainPageSettingMembers* members) {
    const std::string file = SettingFilePath();
    g_ENABLESORTUSB = ReadInt(file, "FUNCTION", "ENABLESORTUSB", 0);
    // Cleared first because the key is read only with ENABLESORTUSB on. With ENABLESORTUSB=0 and
    // ENABLELEDFIXTURE=1 the result is 0, also when an earlier load had set it to 1.
    g_ENABLELEDFIXTURE = 0;
    if (g_ENABLESORTUSB) g_ENABLELEDFIXTURE = ReadInt(file, "FUNCTION", "ENABLELEDFIXTURE", 0);
    // The fallback is the text "C", not an empty string, so a file without this key still yields a
    // root.
    if (members) members->portInfoRootPath = mp::ProfileString(file, "FIXUSBPORT", "PortInfo_RootPath", "C", 259);
    if (members) members->enProgramEfuse = ReadInt(file, "FUNCTION", "ENPROGRAMEFUSE", 0);
    g_ENDEBUGLOG = ReadInt(file, "FUNCTION", "ENDEBUGLOG", 0);
    g_EnAutoRunTest = ReadInt(file, "FUNCTION", "EnAutoRunTest", 0);
    g_ENABLEBARCODEWWN = ReadInt(file, "FUNCTION", "ENABLEBARCODEWWN", 0);
    g_ENABLEBARCODE = ReadInt(file, "FUNCTION", "ENABLEBARCODE", 0);
    g_ShowTrainingWindow = ReadInt(file, "FUNCTION", "ShowTrainingWindow", 0);
    g_ENDBGMODE = ReadInt(file, "FUNCTION", "ENDBGMODE", 0);
    g_ENABLENETCONNECT = ReadInt(file, "FUNCTION", "ENABLENETCONNECT", 0);
    g_AUTOCONNECTNET = ReadInt(file, "FUNCTION", "AUTOCONNECTNET", 0);
    g_ENABLENEWPSD = ReadInt(file, "FUNCTION", "ENABLENEWPSD", 0);
    g_ENABLECLEARSMARTFEATURE = ReadInt(file, "FUNCTION", "ENABLECLEARSMARTFEATURE", 0);
    g_ENABLECONVERTUFDINFO = ReadInt(file, "FUNCTION", "ENABLECONVERTUFDINFO", 0);
    g_QCTestOnly = ReadInt(file, "FUNCTION", "QCTestOnly", 0);
    g_ENABLEGESTOWWN = ReadInt(file, "FUNCTION", "ENABLEGESTOWWN", 0);
    g_ENABLERXBWWN = ReadInt(file, "FUNCTION", "ENABLERXBWWN", 0);
    // The section changes here and again on the next lines: [MES], [SNINDICATOR], then [OPTION]. A
    // key written under another section is not found and reads as its default.
    g_ENABLEMES = ReadInt(file, "MES", "ENABLEMES", 0);
    g_ENSNINDICATOR = ReadInt(file, "SNINDICATOR", "ENSNINDICATOR", 0);
    g_EnInitCardWithSNChanger = ReadInt(file, "OPTION", "EnInitCardWithSNChanger", 0);
    g_SkipWWN = ReadInt(file, "OPTION", "SkipWWN", 0);
    g_SkipFillPSID = ReadInt(file, "OPTION", "SkipFillPSID", 0);
    // This call is what fills g_ENPSIDChange during a full load. The other three switches it sets
    // come from the same keys as above and so get the same values.
    ReadSnChangerOptions();
    g_SETTINGBYPASSVOLUMES = ReadInt(file, "OPTION", "SETTINGBYPASSVOLUMES", 0);
    g_ShowSetPeakTemp = ReadInt(file, "OPTION", "ShowSetPeakTemp", 0);
    g_ShowDisableSmartC7Option = ReadInt(file, "OPTION", "ShowDisableSmartC7Option", 0);
    g_ShowSmartC7Always0Option = ReadInt(file, "OPTION", "ShowSmartC7Always0Option", 0);
    g_IntelL06B = ReadInt(file, "OPTION", "IntelL06B", 0);
    g_ENABLEPATAPASSTHROUGHUDMA = ReadInt(file, "OPTION", "ENABLEPATAPASSTHROUGHUDMA", 0);
    g_ENEBRAK = ReadInt(file, "OPTION", "ENEBRAK", 0);
    g_ENABLE_MP_LOG = ReadInt(file, "OPTION", "ENABLE_MP_LOG", 0);
    g_ShowAdjFailBypass = ReadInt(file, "OPTION", "ShowAdjFailBypass", 0);
    g_ShowSSCRange = ReadInt(file, "OPTION", "ShowSSCRange", 0);
    g_ShowManualFlashDriving = ReadInt(file, "OPTION", "ShowManualFlashDriving", 0);
    g_ENABLEEBRAKRESULTFORMAT = ReadInt(file, "OPTION", "ENABLEEBRAKRESULTFORMAT", 0);
    g_OpenScan = ReadInt(file, "OPTION", "OpenScan", 0);
    g_OpenMP = ReadInt(file, "OPTION", "OpenMP", 0);
    g_FinishClose = ReadInt(file, "OPTION", "FinishClose", 0);
    g_ENABLEDEFAULTWWN = ReadInt(file, "OPTION", "ENABLEDEFAULTWWN", 0);
    g_ShowDownloadSPI = ReadInt(file, "OPTION", "ShowDownloadSPI", 0);
    g_ShowDownloadSPI = 0;  // kept off whatever the file says
    g_SupportHotKey = ReadInt(file, "OPTION", "SupportHotKey", 0);
    g_ENABLEERASESYSTEMBLOCK = ReadInt(file, "OPTION", "ENABLEERASESYSTEMBLOCK", 0);
    // Selects the radix of the serial counters: 0 counts in decimal, where 0009 is followed by
    // 0010, and the switch on counts in upper-case hexadecimal, where 0009 is followed by 000A.
    g_SN16 = ReadInt(file, "OPTION", "SN16", 0);
    g_ForceGenesys4Port = ReadInt(file, "OPTION", "ForceGenesys4Port", 0);
    g_ShowOutputDriveStrength = ReadInt(file, "OPTION", "ShowOutputDriveStrength", 0);
    g_ENAUTOBATCHMODE = ReadInt(file, "OPTION", "ENAUTOBATCHMODE", 0);
    g_MarwickLog = ReadInt(file, "OPTION", "MarwickLog", 0);
    g_ShowSataSignalAdjustment = ReadInt(file, "OPTION", "ShowSataSignalAdjustment", 0);
    g_ShowRun2Plane = ReadInt(file, "OPTION", "ShowRun2Plane", 0);
    g_ShowNoRestriction = ReadInt(file, "OPTION", "ShowNoRestriction", 0);
    g_ShowMoreFlashClock = ReadInt(file, "OPTION", "ShowMoreFlashClock", 0);
    g_ShowThermalStage = ReadInt(file, "OPTION", "ShowThermalStage", 0);
    g_EnableBasicThermalThrottle = ReadInt(file, "OPTION", "EnableBasicThermalThrottle", 0);
    g_AutoScan = ReadInt(file, "OPTION", "AutoScan", 0);
    g_AllowSLCNum = ReadInt(file, "OPTION", "AllowSLCNum", 0);
    g_FrontBlockAddress = ReadInt(file, "OPTION", "FrontBlockAddress", 0);
    g_ShowIgnoreEraseFailStatus = ReadInt(file, "OPTION", "ShowIgnoreEraseFailStatus", 0);
    g_EnableLoadPSID = ReadInt(file, "OPTION", "EnableLoadPSID", 0);
    g_ShowResetAPI = ReadInt(file, "OPTION", "ShowResetAPI", 0);
    g_ShowTolk = ReadInt(file, "OPTION", "ShowTolk", 0);
    g_ShowTranAdjMaxECC = ReadInt(file, "OPTION", "ShowTranAdjMaxECC", 0);
    g_ShowNandPECycle = ReadInt(file, "OPTION", "ShowNandPECycle", 0);
    g_ShowNandPECycle_SLCTLC = ReadInt(file, "OPTION", "ShowNandPECycle_SLCTLC", 0);
    g_ShowPPID = ReadInt(file, "OPTION", "ShowPPID", 0);
    // The default is 6, the top of the permitted range, so a missing key gives the highest count.
    // The value is still raw here: 9 or 0 stays until ApplyDerivedSettings brings it to 6 or 3.
    g_CheckFlashIdCount = ReadInt(file, "OPTION", "CheckFlashIdCount", 6);
    g_ShowTMP102 = ReadInt(file, "OPTION", "ShowTMP102", 0);
    g_ShowTMP10X = ReadInt(file, "OPTION", "ShowTMP10X", 0);
    g_ShowShortStroke = ReadInt(file, "OPTION", "ShowShortStroke", 0);
    g_ShowShortStroke = 0;  // kept off whatever the file says
    g_B16 = ReadInt(file, "OPTION", "B16", 0);
    g_ShowBarcodePSIDMSID = ReadInt(file, "OPTION", "ShowBarcodePSIDMSID", 0);
    g_BarcodeSNRightJustify = ReadInt(file, "OPTION", "BarcodeSNRightJustify", 0);
    g_ShowSmartOption = ReadInt(file, "OPTION", "ShowSmartOption", 0);
    g_ShowDynamicSLCSize = ReadInt(file, "OPTION", "ShowDynamicSLCSize", 0);
    g_ShowWholeDriveStrongPage = ReadInt(file, "OPTION", "ShowWholeDriveStrongPage", 0);
    g_DoNotCheckThermalStage = ReadInt(file, "OPTION", "DoNotCheckThermalStage", 0);
    g_ShowThermalThrottlingPolicy = ReadInt(file, "OPTION", "ShowThermalThrottlingPolicy", 0);
    g_ShowEnableShallowErase = ReadInt(file, "OPTION", "ShowEnableShallowErase", 0);
    g_ShowTestWritePerformance = ReadInt(file, "OPTION", "ShowTestWritePerformance", 0);
    g_ShowTestWritePerformance = 0;  // kept off whatever the file says
    g_ShowReadCountSetting = ReadInt(file, "OPTION", "ShowReadCountSetting", 0);
    g_ShowSupportSCP = ReadInt(file, "OPTION", "ShowSupportSCP", 0);
    g_FennixUpdateOptionToBin = ReadInt(file, "OPTION", "FennixUpdateOptionToBin", 0);
    g_WriteFennixNewRDTOption = ReadInt(file, "OPTION", "WriteFennixNewRDTOption", 0);
    g_SNALIGNRIGHT = ReadInt(file, "OPTION", "SNALIGNRIGHT", 0);
    g_ShowGUID = ReadInt(file, "OPTION", "ShowGUID", 0);
    g_CheckBarcodeSNAllInput = ReadInt(file, "OPTION", "CheckBarcodeSNAllInput", 0);
    g_CheckBarcodeAllInput = ReadInt(file, "OPTION", "CheckBarcodeAllInput", 0);
    // Read from [FUNCTION], unlike the [OPTION] keys around it; under [OPTION] the key would have
    // no effect.
    g_ENABLETRELBYWWN = ReadInt(file, "FUNCTION", "ENABLETRELBYWWN", 0);
    g_ShowQuillmarCustomization = ReadInt(file, "OPTION", "ShowQuillmarCustomization", 0);
    g_ENGINEERMODE = ReadInt(file, "OPTION", "ENGINEERMODE", 0);
    g_ShowFLASHODT = ReadInt(file, "OPTION", "ShowFLASHODT", 0);
    g_ShowFLASHODT_RW = ReadInt(file, "OPTION", "ShowFLASHODT_RW", 0);
    g_HardResetNoP26P27Off = ReadInt(file, "OPTION", "HardResetNoP26P27Off", 0);
    g_ENQTESSDCAPA = ReadInt(file, "OPTION", "ENQTESSDCAPA", 0);
    g_TT_TempConfig1 = ReadInt(file, "OPTION", "TT_TempConfig1", 0);
    g_TT_TempConfig2 = ReadInt(file, "OPTION", "TT_TempConfig2", 0);
    g_ShowQuickErase = ReadInt(file, "OPTION", "ShowQuickErase", 0);
    g_ShowBarcodePSID = ReadInt(file, "OPTION", "ShowBarcodePSID", 0);
    g_ForceUpdateNewCID = ReadInt(file, "OPTION", "ForceUpdateNewCID", 0);
}

// Reports pairs that should not be on together but do not stop the load. No switch is changed
// here, so both stay on after the message is closed.
void WarnSettingConflicts() {
    struct Pair {
        // References to the globals, not names or copies, so a table row is enough to add another
        // pair.
        const int& a;
        const int& b;
        const char* text;
    };
    const Pair pairs[] = {
        {g_ShowSmartC7Always0Option, g_MarwickLog,
         "Setting.set ShowSmartC7Always0Option = 1 and MarwickLog = 1\nPlease set "
         "ShowSmartC7Always0Option = 0"},
        {g_ShowSmartC7Always0Option, g_ShowSmartOption,
         "Setting.set ShowSmartC7Always0Option = 1 and ShowSmartOption = 1\nPlease set "
         "ShowSmartC7Always0Option = 0"},
        {g_MarwickLog, g_ShowSmartOption,
         "Setting.set MarwickLog = 1 and ShowSmartOption = 1\nPlease check these option, only "
         "one can be 1"},
        {g_ShowNandPECycle, g_ShowNandPECycle_SLCTLC,
         "Setting.set ShowNandPECycle = 1 and ShowNandPECycle_SLCTLC = 1\nPleasde check these "
         "option, only one can be 1"},
    };
    for (const auto& p : pairs) {
        // Each pair is tested by itself and any non-zero value counts as on. With
        // ShowSmartC7Always0Option, MarwickLog and ShowSmartOption all 1, three messages appear
        // one after another.
        if (p.a && p.b) mp::ShowMessage(p.text, "WARNNING", mp::MB_OK | mp::MB_ICONWARNING);
    }
}

// Returns 0 after reporting the first conflict found, 1 when there is none. A file with both kinds
// of conflict shows the PPID/PSID message first, and the barcode message only on a later load once
// the first is settled. Like the warnings, it changes no switch.
int CheckFatalSettingConflicts() {
    static const char kHead[] = "Please Check Setting.set Conflict. Just one setting can be enable. ";
    // The three switches are compared pair by pair, so two of them set to 1 are enough: ShowPPID=1
    // and ShowBarcodePSID=1 give 1 & 1 = 1 in the second term. The message names all three
    // whichever pair matched.
    if ((g_ShowPPID & g_ShowBarcodePSIDMSID) || (g_ShowPPID & g_ShowBarcodePSID) ||
        (g_ShowBarcodePSIDMSID & g_ShowBarcodePSID)) {
        std::string text = std::string(kHead) +
                           "\r\n\r\n [OPTION]\r\n ShowPPID=1\r\n ShowBarcodePSIDMSID=1\r\n "
                           "ShowBarcodePSID=1";
        mp::ShowMessage(text, "ERROR", mp::MB_OK | mp::MB_ICONSTOP);
        return 0;
    }
    // Compares the two values as read from the file. ApplyDerivedSettings may turn
    // g_ENABLEBARCODEWWN on later, and that does not count as a conflict here.
    if (g_ENABLEBARCODE & g_ENABLEBARCODEWWN) {
        std::string text = std::string(kHead) +
                           "\r\n\r\n [FUNCTION]\r\n ENABLEBARCODE=1\r\n ENABLEBARCODEWWN=1";
        mp::ShowMessage(text, "ERROR", mp::MB_OK | mp::MB_ICONSTOP);
        return 0;
    }
    return 1;
}

// Adjusts values that depend on others or have a range. It works on the globals in place and gives
// the same result when run twice.
void ApplyDerivedSettings() {
    // Any of the three displays needs the barcode WWN switch, so it is forced on even when the
    // file says 0. It is never turned off here: with none of the three on, the file's value
    // stands.
    if (g_ShowPPID || g_ShowBarcodePSIDMSID || g_ShowBarcodePSID) g_ENABLEBARCODEWWN = 1;
    // Keeps the count within 3 to 6: 9 becomes 6, 4 stays, and 0 or a negative number becomes 3.
    if (g_CheckFlashIdCount > 6) g_CheckFlashIdCount = 6;
    if (g_CheckFlashIdCount < 3) g_CheckFlashIdCount = 3;
}

// Reads the starting values of the option check boxes. It is the last step of LoadSwitchBlock, so
// after a fatal conflict these three keep their earlier values.
void LoadOptionCheckBoxes() {
    const std::string file = SettingFilePath();
    g_ENABLEAUTOTEST = ReadInt(file, "OPTION", "ENABLEAUTOTEST", 0);
    // On unless the file turns it off: a missing key gives 1, and SaveLogFile=0 is needed to
    // disable it.
    g_SaveLogFile = ReadInt(file, "OPTION", "SaveLogFile", 1);
    g_ClearSmart = ReadInt(file, "OPTION", "ClearSmart", 0);
}

// Runs the whole load and returns 1, or 0 when a fatal conflict was reported. After a 0 the
// globals hold the file's raw values, without the derived ones, so the caller must not go on as if
// they were ready. Either pointer may be null. Nothing is reset first, which matters for the
// switches ReadModeOptions reads conditionally.
int LoadSwitchBlock(MainPageSettingMembers* page, FrameSettingMembers* frame) {
    ReadModeOptions();
    ReadCustomerOptions();
    ReadFrameSettings(frame);
    ReadSettings(page);
    // Both checks need the values from ReadSettings, so they cannot move above it. The warnings
    // come first and are therefore shown even when the fatal check then ends the load.
    WarnSettingConflicts();
    if (!CheckFatalSettingConflicts()) return 0;
    // Must follow the fatal check. With ENABLEBARCODE=1, ENABLEBARCODEWWN=0 and ShowPPID=1 the
    // check passes and g_ENABLEBARCODEWWN then becomes 1; derived earlier, the same file would be
    // refused.
    ApplyDerivedSettings();
    LoadOptionCheckBoxes();
    return 1;
}
