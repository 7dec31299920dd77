// The switches of the tool settings file that decide which configuration keys are read and
// written and how the images are patched, taken from the switch block as one value. The
// configuration readers and writers take this value rather than the globals, so a builder can work
// on a configuration of its own while the switch block stays as it is.
#pragma once

struct ConfigSwitches {
    int Fennix = 0;
    int ShowDownloadSPI = 0;
    int ShowWholeDriveStrongPage = 0;
    int ShowAdjFailBypass = 0;
    int ShowRun2Plane = 0;
    int ShowIgnoreEraseFailStatus = 0;
    int ShowTranAdjMaxECC = 0;
    int ShowThermalStage = 0;
    int EnableBasicThermalThrottle = 0;
    int ShowNandPECycle_SLCTLC = 0;
    int ShowNandPECycle = 0;
    int ShowQuickErase = 0;
    int ShowOutputDriveStrength = 0;
    int ShowFLASHODT = 0;
    int ShowFLASHODT_RW = 0;
    int ShowSetPeakTemp = 0;
    int ShowDisableSmartC7Option = 0;
    int ShowSmartC7Always0Option = 0;
    int ShowSataSignalAdjustment = 0;
    int ShowTMP102 = 0;
    int ShowTMP10X = 0;
    int ShowGUID = 0;
    int ShowQuillmarCustomization = 0;
    int ShowReadCountSetting = 0;
    int ShowEnableShallowErase = 0;
    int ShowSupportSCP = 0;
    int MarwickLog = 0;
    int ShowSmartOption = 0;
    int EnableLoadPSID = 0;
    int HardResetNoP26P27Off = 0;
    int ENABLECONVERTUFDINFO = 0;
    int ShowManualFlashDriving = 0;
    int ForceUpdateNewCID = 0;
    int TT_TempConfig1 = 0;
    int TT_TempConfig2 = 0;
    int ShowDynamicSLCSize = 0;
    int ShowThermalThrottlingPolicy = 0;
    int ShowResetAPI = 0;
    int ShowTolk = 0;
    int ShowSSCRange = 0;
    int FennixUpdateOptionToBin = 0;
    int WriteFennixNewRDTOption = 0;
    int SNALIGNRIGHT = 0;
};

// The switch block's values now (all 0 before the settings file was read).
ConfigSwitches CurrentConfigSwitches();
