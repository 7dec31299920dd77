/*
 * Takes a snapshot of the switch globals, copying them one by one into a plain struct returned by
 * value. Later changes to the globals do not reach a snapshot already handed out, and edits to a
 * snapshot do not flow back, so a caller that needs fresh values has to call again.
 */
#include "config/config_switches.h"

#include "device/switch_block.h"

ConfigSwitches CurrentConfigSwitches() {
    // The field initialisers start every switch at 0. A switch added to the struct but not copied
    // below would still compile and would read as 0 whatever its global holds, so add the field
    // and its copy line together.
    ConfigSwitches s;
    // Each field takes the global of the same name with g_ in front; no value is reduced to 0 or 1
    // here.
    s.Fennix = g_Fennix;
    s.ShowDownloadSPI = g_ShowDownloadSPI;
    s.ShowWholeDriveStrongPage = g_ShowWholeDriveStrongPage;
    s.ShowAdjFailBypass = g_ShowAdjFailBypass;
    s.ShowRun2Plane = g_ShowRun2Plane;
    s.ShowIgnoreEraseFailStatus = g_ShowIgnoreEraseFailStatus;
    s.ShowTranAdjMaxECC = g_ShowTranAdjMaxECC;
    s.ShowThermalStage = g_ShowThermalStage;
    s.EnableBasicThermalThrottle = g_EnableBasicThermalThrottle;
    s.ShowNandPECycle_SLCTLC = g_ShowNandPECycle_SLCTLC;
    s.ShowNandPECycle = g_ShowNandPECycle;
    s.ShowQuickErase = g_ShowQuickErase;
    s.ShowOutputDriveStrength = g_ShowOutputDriveStrength;
    s.ShowFLASHODT = g_ShowFLASHODT;
    s.ShowFLASHODT_RW = g_ShowFLASHODT_RW;
    s.ShowSetPeakTemp = g_ShowSetPeakTemp;
    s.ShowDisableSmartC7Option = g_ShowDisableSmartC7Option;
    s.ShowSmartC7Always0Option = g_ShowSmartC7Always0Option;
    s.ShowSataSignalAdjustment = g_ShowSataSignalAdjustment;
    s.ShowTMP102 = g_ShowTMP102;
    s.ShowTMP10X = g_ShowTMP10X;
    s.ShowGUID = g_ShowGUID;
    s.ShowQuillmarCustomization = g_ShowQuillmarCustomization;
    s.ShowReadCountSetting = g_ShowReadCountSetting;
    s.ShowEnableShallowErase = g_ShowEnableShallowErase;
    s.ShowSupportSCP = g_ShowSupportSCP;
    s.MarwickLog = g_MarwickLog;
    s.ShowSmartOption = g_ShowSmartOption;
    s.EnableLoadPSID = g_EnableLoadPSID;
    s.HardResetNoP26P27Off = g_HardResetNoP26P27Off;
    s.ENABLECONVERTUFDINFO = g_ENABLECONVERTUFDINFO;
    s.ShowManualFlashDriving = g_ShowManualFlashDriving;
    s.ForceUpdateNewCID = g_ForceUpdateNewCID;
    s.TT_TempConfig1 = g_TT_TempConfig1;
    s.TT_TempConfig2 = g_TT_TempConfig2;
    s.ShowDynamicSLCSize = g_ShowDynamicSLCSize;
    s.ShowThermalThrottlingPolicy = g_ShowThermalThrottlingPolicy;
    s.ShowResetAPI = g_ShowResetAPI;
    s.ShowTolk = g_ShowTolk;
    s.ShowSSCRange = g_ShowSSCRange;
    s.FennixUpdateOptionToBin = g_FennixUpdateOptionToBin;
    s.WriteFennixNewRDTOption = g_WriteFennixNewRDTOption;
    s.SNALIGNRIGHT = g_SNALIGNRIGHT;
    return s;
}
