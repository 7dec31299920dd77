// The global switch block: the feature switches of the tool settings file
// "\RAR_UD\Setting.set", read once at start-up into globals named g_ + key.
//
// Three readers fill it, in this order: the tab control (mode and customer switches), the
// frame (controller identity, caption suffix, signed-firmware mode) and the production page
// (about a hundred switches, then the conflict checks and the option check boxes). Every
// switch is 0 until its reader has run, so a console build sees every switch off.
#pragma once

#include <string>

extern int g_PHYMODIFY;
extern int g_ENABLECLEARSMARTTOOL;
extern int g_ShowSecurityLock;
extern int g_ShowDownloadMicrocode;
extern int g_ShowSetMID;
extern int g_BeQCTool;
extern int g_EnPirelMode;
extern int g_ENABLEQORMODE;
extern int g_ENBELVORTEXFEATURE;
extern int g_ENABLEQORTALVIK;
extern int g_ENABLEMAXWINDOWS;
extern int g_Fennix;
extern int g_ENABLESORTUSB;
extern int g_ENABLELEDFIXTURE;
extern int g_ENDEBUGLOG;
extern int g_EnAutoRunTest;
extern int g_ENABLEBARCODEWWN;
extern int g_ENABLEBARCODE;
extern int g_ShowTrainingWindow;
extern int g_ENDBGMODE;
extern int g_ENABLENETCONNECT;
extern int g_AUTOCONNECTNET;
extern int g_ENABLENEWPSD;
extern int g_ENABLECLEARSMARTFEATURE;
extern int g_ENABLECONVERTUFDINFO;
extern int g_QCTestOnly;
extern int g_ENABLEGESTOWWN;
extern int g_ENABLERXBWWN;
extern int g_ENABLEMES;
extern int g_ENSNINDICATOR;
extern int g_EnInitCardWithSNChanger;
extern int g_SkipWWN;
extern int g_SkipFillPSID;
extern int g_SETTINGBYPASSVOLUMES;
extern int g_ShowSetPeakTemp;
extern int g_ShowDisableSmartC7Option;
extern int g_ShowSmartC7Always0Option;
extern int g_IntelL06B;
extern int g_ENABLEPATAPASSTHROUGHUDMA;
extern int g_ENEBRAK;
extern int g_ENABLE_MP_LOG;
extern int g_ShowAdjFailBypass;
extern int g_ShowSSCRange;
extern int g_ShowManualFlashDriving;
extern int g_ENABLEEBRAKRESULTFORMAT;
extern int g_OpenScan;
extern int g_OpenMP;
extern int g_FinishClose;
extern int g_ENABLEDEFAULTWWN;
extern int g_ShowDownloadSPI;
extern int g_SupportHotKey;
extern int g_ENABLEERASESYSTEMBLOCK;
extern int g_SN16;
extern int g_ForceGenesys4Port;
extern int g_ShowOutputDriveStrength;
extern int g_ENAUTOBATCHMODE;
extern int g_MarwickLog;
extern int g_ShowSataSignalAdjustment;
extern int g_ShowRun2Plane;
extern int g_ShowNoRestriction;
extern int g_ShowMoreFlashClock;
extern int g_ShowThermalStage;
extern int g_EnableBasicThermalThrottle;
extern int g_AutoScan;
extern int g_AllowSLCNum;
extern int g_FrontBlockAddress;
extern int g_ShowIgnoreEraseFailStatus;
extern int g_EnableLoadPSID;
extern int g_ShowResetAPI;
extern int g_ShowTolk;
extern int g_ShowTranAdjMaxECC;
extern int g_ShowNandPECycle;
extern int g_ShowNandPECycle_SLCTLC;
extern int g_ShowPPID;
extern int g_CheckFlashIdCount;
extern int g_ShowTMP102;
extern int g_ShowTMP10X;
extern int g_ShowShortStroke;
extern int g_B16;
extern int g_ShowBarcodePSIDMSID;
extern int g_BarcodeSNRightJustify;
extern int g_ShowSmartOption;
extern int g_ShowDynamicSLCSize;
extern int g_ShowWholeDriveStrongPage;
extern int g_DoNotCheckThermalStage;
extern int g_ShowThermalThrottlingPolicy;
extern int g_ShowEnableShallowErase;
extern int g_ShowTestWritePerformance;
extern int g_ShowReadCountSetting;
extern int g_ShowSupportSCP;
extern int g_FennixUpdateOptionToBin;
extern int g_WriteFennixNewRDTOption;
extern int g_SNALIGNRIGHT;
extern int g_ShowGUID;
extern int g_CheckBarcodeSNAllInput;
extern int g_CheckBarcodeAllInput;
extern int g_ENABLETRELBYWWN;
extern int g_ShowQuillmarCustomization;
extern int g_ENGINEERMODE;
extern int g_ShowFLASHODT;
extern int g_ShowFLASHODT_RW;
extern int g_HardResetNoP26P27Off;
extern int g_ENQTESSDCAPA;
extern int g_TT_TempConfig1;
extern int g_TT_TempConfig2;
extern int g_ShowQuickErase;
extern int g_ShowBarcodePSID;
extern int g_ForceUpdateNewCID;
extern int g_ENABLEAUTOTEST;
extern int g_SaveLogFile;
extern int g_ClearSmart;
extern int g_ENPSIDChange;

// [CONTROLLER] ICVersion as read (31 characters) and the controller id chosen from it.
extern char g_IcVersionText[32];
extern int g_ControllerIcVersion;

// Members of the production page that its settings reader fills.
struct MainPageSettingMembers {
    std::string portInfoRootPath = "C";  // [FIXUSBPORT] PortInfo_RootPath
    int enProgramEfuse = 0;              // [FUNCTION] ENPROGRAMEFUSE
};

// Members of the frame that its settings reader fills.
struct FrameSettingMembers {
    std::string titleBarSuffix;  // [OPTION] TITLEBARSTR, at most 34 characters
};

// Path of the tool settings file: program folder + "\RAR_UD\Setting.set".
std::string SettingFilePath();

// Zeroes every switch (start of the process and tests).
void ResetSwitchBlock();

// The tab control's readers.
void ReadModeOptions();
void ReadCustomerOptions();
// The frame's reader.
void ReadFrameSettings(FrameSettingMembers* members);
// The production page's reader, in the order the page reads them.
void ReadSettings(MainPageSettingMembers* members);
// The SN-changer switches, read again at every scan.
void ReadSnChangerOptions();
// Warnings for switch pairs that should not both be on; start-up goes on after each.
void WarnSettingConflicts();
// Fatal conflicts: shows the "ERROR" message and returns 0 when one exists; the caller then
// ends the process with exit code 0. Returns 1 when there is none.
int CheckFatalSettingConflicts();
// Derived settings applied after the checks: the PPID/PSID bar-code inputs imply the
// bar-code WWN input, and the flash-ID byte count is kept within 3..6.
void ApplyDerivedSettings();
// The three option check boxes' switches (Auto Test, Enable Log, Clear S.M.A.R.T.).
void LoadOptionCheckBoxes();

// Runs the three readers and the production page's checks in start-up order, for callers
// without windows (tests, the console). Returns CheckFatalSettingConflicts' result.
int LoadSwitchBlock(MainPageSettingMembers* page, FrameSettingMembers* frame);
