/*
 * Moves configuration values between a profile file and the plain ConfigValues record, driven by
 * two tables of rows that give a key's section, type, field offset, default and conditions. A load
 * walks the rows in table order and stores through the typed setters; a save walks only the main
 * table and hands the collected pairs over as one batch. Some conditions look at values already
 * loaded, so the row order is part of the logic. The remaining functions handle the QC check
 * settings and the copy-compare patterns with the same profile helpers, without the tables.
 */
#include "config/config_file.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "platform/profile.h"

namespace {

using S = const ConfigSwitches&;
using V = const ConfigValues&;

// Rows of the key table. Offsets come from offsetof on the plain ConfigValues record.
#define OFF(field) offsetof(ConfigValues, field)

// Builds a row for an int field. A null condition means the row applies whatever the switches say.
// The last argument matters only on a load whose read condition fails: kKeep leaves the field as
// the caller passed it in, kZero clears it.
ConfigKeyDesc Int(const char* sec, const char* key, size_t off, int def,
                  ConfigCondition readIf = nullptr, ConfigCondition writeIf = nullptr,
                  WhenOff off_ = WhenOff::kKeep) {
    return {sec, key, ConfigKeyType::kInt, off, 0, def, nullptr, readIf, writeIf, off_};
}
// The width counts characters without the terminator. SetConfigText fills width + 1 bytes, so the
// field in ConfigValues must be at least one byte longer than the width given here, or the next
// field is overwritten.
ConfigKeyDesc Text(const char* sec, const char* key, size_t off, size_t width, const char* def,
                   ConfigCondition readIf = nullptr, ConfigCondition writeIf = nullptr,
                   WhenOff off_ = WhenOff::kKeep) {
    return {sec, key, ConfigKeyType::kText, off, width, 0, def, readIf, writeIf, off_};
}
// Both directions under one switch.
ConfigKeyDesc IntIf(const char* sec, const char* key, size_t off, int def, ConfigCondition c,
                    WhenOff off_ = WhenOff::kKeep) {
    // With the condition false the key is neither read nor passed to the writer on a save.
    return Int(sec, key, off, def, c, c, off_);
}
ConfigKeyDesc TextIf(const char* sec, const char* key, size_t off, size_t width, const char* def,
                     ConfigCondition c) {
    // There is no whenOff choice here: such a row uses kKeep, so with the switch off the record's
    // previous text stays.
    return Text(sec, key, off, width, def, c, c);
}
// Keys the page reads but its sub-dialogs write.
ConfigKeyDesc IntRead(const char* sec, const char* key, size_t off, int def,
                      ConfigCondition readIf = nullptr, WhenOff off_ = WhenOff::kKeep) {
    // ConfigNever as the write condition keeps the key out of a save; otherwise the page could
    // overwrite a dialog's newer value in the file with the one it loaded earlier.
    return Int(sec, key, off, def, readIf, ConfigNever, off_);
}
ConfigKeyDesc TextRead(const char* sec, const char* key, size_t off, size_t width, const char* def,
                       ConfigCondition readIf = nullptr, WhenOff off_ = WhenOff::kKeep) {
    // The text form of the same rule; with kZero a failed read condition leaves an empty string.
    return Text(sec, key, off, width, def, readIf, ConfigNever, off_);
}
// The field holds 20 characters, but a load asks for only as many as the serial length it is
// given, see ReadWidth.
ConfigKeyDesc Serial(const char* key, size_t off, const char* def) {
    return {"TEST", key, ConfigKeyType::kSerial, off, 20, 0, def, nullptr, nullptr, WhenOff::kKeep};
}
// The file holds up to two digits as text while the record holds an int, so the width limits what
// is read and is not the size of the field. A save writes the number in decimal, which drops a
// leading zero: 07 comes back as 7.
ConfigKeyDesc IntAsText(const char* key, size_t off) {
    return {"TEST",  key,           ConfigKeyType::kIntAsText, off, 2, 0, "0", nullptr,
            nullptr, WhenOff::kKeep};
}
// The field is one entry of a byte array and needs its own type: as an int row, a load would also
// overwrite the three bytes after it.
ConfigKeyDesc ByteRead(const char* key, size_t off) {
    return {"CID",   key,     ConfigKeyType::kByte, off,           0, 0,
            nullptr, nullptr, ConfigNever,          WhenOff::kKeep};
}

// The conditions from here on decide which rows take part. Those that ignore the second parameter
// give the same answer throughout a load; those that use it depend on rows read earlier.
bool DownloadSpi(S s, V) { return s.ShowDownloadSPI; }
bool StrongPage(S s, V) { return s.ShowWholeDriveStrongPage; }
bool AdjFailBypass(S s, V) { return s.ShowAdjFailBypass; }
bool Run2Plane(S s, V) { return s.ShowRun2Plane; }
bool IgnoreEraseFail(S s, V) { return s.ShowIgnoreEraseFailStatus; }
bool TranAdjMaxEcc(S s, V) { return s.ShowTranAdjMaxECC; }
bool ThermalStage(S s, V) { return s.ShowThermalStage; }
// Stage 1 has a second switch that can bring it in alone; stages 2 and 3 need ShowThermalStage.
bool ThermalStage1(S s, V) { return s.ShowThermalStage || s.EnableBasicThermalThrottle; }
bool PeSlcTlc(S s, V) { return s.ShowNandPECycle_SLCTLC; }
// The keys NandPECycle and NandPECycle_SLC share one field. Keeping this condition false while the
// SLC/TLC switch is on leaves only one of the two rows active, so neither overwrites the other on
// a load and a save writes just one of the keys.
bool PeSingle(S s, V) { return s.ShowNandPECycle && !s.ShowNandPECycle_SLCTLC; }
bool QuickErase(S s, V) { return s.ShowQuickErase; }
bool DriveStrength(S s, V) { return s.ShowOutputDriveStrength; }
// The R/W switch also brings in the plain FLASHODT row, so both values are handled together then.
bool FlashOdt(S s, V) { return s.ShowFLASHODT || s.ShowFLASHODT_RW; }
bool FlashOdtRw(S s, V) { return s.ShowFLASHODT_RW; }
bool PeakTemp(S s, V) { return s.ShowSetPeakTemp; }
bool SmartC7Option(S s, V) { return s.ShowDisableSmartC7Option; }
bool SmartC7Always0(S s, V) { return s.ShowSmartC7Always0Option; }
bool SmartOptions(S s, V) { return s.MarwickLog || s.ShowSmartOption; }
// Wider than the write condition of the same row: with only the SMART options on, the value is
// loaded but a save leaves the key out.
bool SmartC7Read(S s, V v) { return SmartC7Always0(s, v) || SmartOptions(s, v); }
bool SataSignal(S s, V) { return s.ShowSataSignalAdjustment; }
// ShowTMP10X has to include this row, because the load later looks at TMP102 to decide whether an
// address of 0 gets its default.
bool Tmp102(S s, V) { return s.ShowTMP102 || s.ShowTMP10X; }
bool Tmp10x(S s, V) { return s.ShowTMP10X; }
bool Guid(S s, V) { return s.ShowGUID; }
bool Quillmar(S s, V) { return s.ShowQuillmarCustomization; }
bool ReadCount(S s, V) { return s.ShowReadCountSetting; }
bool ShallowErase(S s, V) { return s.ShowEnableShallowErase; }
bool SupportScp(S s, V) { return s.ShowSupportSCP; }
// Looks at the AES value already in the record, so the AES row has to come before the rows that
// use this. Only 1 counts as on; 2 would not.
bool Aes(S, V v) { return v.AES == 1; }
// Needs the AES row and then the TCG row done. With AES at 0 the TCG row is cleared, so a TCG of 1
// in the file has no effect and the rows that test both are cleared as well.
bool AesTcg(S, V v) { return v.AES == 1 && v.TCG == 1; }
bool LoadPsid(S s, V v) { return AesTcg(s, v) && s.EnableLoadPSID; }

constexpr WhenOff kZero = WhenOff::kZero;

// Row order matters in two places: the load takes row 0, TIMEOUT, on its own and the others from
// index 1, and AES has to stand before TCG and TCG before the rows that test both. A new row can
// go anywhere that respects this, but not at the top.
std::vector<ConfigKeyDesc> BuildTable() {
    // Some fields have two rows. IgnoreEraseFailStatus and ExtendEraseInterval are read from
    // [TEST] only and can be written to both sections, so the [CID] copies never win on a load.
    // ADJUSTTRANNINGFAILBYPASS has a read condition but no write condition: with its switch off a
    // load clears it and the next save writes 0.
    return {
        // [TEST], in the writer's order.
        Int("TEST", "TIMEOUT", OFF(TIMEOUT), 600),
        Int("TEST", "PRETEST", OFF(PRETEST), 0),
        Int("TEST", "PRETEST_OPTION", OFF(PRETEST_OPTION), 0),
        Int("TEST", "DOWNLOADISP", OFF(DOWNLOADISP), 0),
        Int("TEST", "ISP_TYPE", OFF(ISP_TYPE), 0),
        IntIf("TEST", "DOWNLOADSPI", OFF(DOWNLOADSPI), 0, DownloadSpi),
        Int("TEST", "CHECKRDT", OFF(CHECKRDT), 0),
        Int("TEST", "COPYCOMPARE", OFF(COPYCOMPARE), 0),
        Int("TEST", "COPYCOMPARETYPE", OFF(COPYCOMPARETYPE), 0),
        Int("TEST", "COPYCOMPAREPERCENTAGE", OFF(COPYCOMPAREPERCENTAGE), 0),
        Int("TEST", "COPYCOMPAREPERCENTAGEMB", OFF(COPYCOMPAREPERCENTAGEMB), 0),
        Int("TEST", "COPYCOMPAREFAILCOUNT", OFF(COPYCOMPAREFAILCOUNT), 0),
        Int("TEST", "COPYCOMPARERANDOM", OFF(COPYCOMPARERANDOM), 0),
        Int("TEST", "COPYCOMPARELBACOUNT", OFF(COPYCOMPARELBACOUNT), 0),
        Text("TEST", "COPYCOMPAREPATTERNORDER", OFF(COPYCOMPAREPATTERNORDER), 255, "0"),
        Int("TEST", "QC", OFF(QC), 0),
        Text("TEST", "MODELSTRING", OFF(MODELSTRING), 40, "SSD DISK"),
        Text("TEST", "VENDORSPECIFIC", OFF(VENDORSPECIFIC), 62, "SSD DISK"),
        Text("TEST", "FIRMWAREVERSION", OFF(FIRMWAREVERSION), 8, ""),
        Int("TEST", "DISKTYPE", OFF(DISKTYPE), 0),
        Int("TEST", "CAPACITYTYPE", OFF(CAPACITYTYPE), 0),
        Int("TEST", "DISKSIZE", OFF(DISKSIZE), 0),
        Text("TEST", "MANUALCAP", OFF(MANUALCAP), 10, ""),
        Text("TEST", "SLCCACHESIZE", OFF(SLCCACHESIZE), 10, "0"),
        Int("TEST", "SNRULE", OFF(SNRULE), 0),
        Int("TEST", "SNLEN", OFF(SNLEN), 0),
        Serial("SERIALBEGIN", OFF(SERIALBEGIN), "AA000000000000000001"),
        Serial("SERIALEND", OFF(SERIALEND), "AA999999999999999999"),
        Serial("SERIALMASK", OFF(SERIALMASK), "AA##################"),
        Int("TEST", "AUTODATEMASK", OFF(AUTODATEMASK), 0),
        Int("TEST", "AUTODATEADJUST", OFF(AUTODATEADJUST), 0),
        IntAsText("STARTMASKCHAR", OFF(STARTMASKCHAR)),
        IntAsText("ENDMASKCHAR", OFF(ENDMASKCHAR)),
        Text("TEST", "HEXCHAR", OFF(HEXCHAR), 20, ""),
        IntIf("TEST", "STRONGPAGEMODE", OFF(STRONGPAGEMODE), 0, StrongPage, kZero),
        Int("TEST", "ADJUSTTRANNINGFAILBYPASS", OFF(ADJUSTTRANNINGFAILBYPASS), 0, AdjFailBypass,
            nullptr, kZero),
        Int("TEST", "AdjustChannelCE", OFF(AdjustChannelCE), 0),
        Int("TEST", "FormFactor", OFF(FormFactor), 1),
        Int("TEST", "ManualFlashDriving", OFF(ManualFlashDriving), 0),
        Int("TEST", "ManualFlashDrivingValue", OFF(ManualFlashDrivingValue), 0),
        Int("TEST", "ExtendEraseInterval", OFF(ExtendEraseInterval), 0),
        Int("TEST", "SpareRatio", OFF(SpareRatio), 9),
        IntIf("TEST", "Run2Plane", OFF(Run2Plane), 0, Run2Plane, kZero),
        IntIf("TEST", "IgnoreEraseFailStatus", OFF(IgnoreEraseFailStatus), 0, IgnoreEraseFail),
        IntIf("TEST", "TranAdjMaxECC", OFF(TranAdjMaxECC), 0, TranAdjMaxEcc),
        Int("TEST", "EnInternalInterleave", OFF(EnInternalInterleave), 0),
        Int("TEST", "DRAMSetting", OFF(DRAMSetting), 0),
        Int("TEST", "DRAMVENDOR", OFF(DRAMVENDOR), 0),
        Int("TEST", "DRAMCLOCK", OFF(DRAMCLOCK), 0),
        Int("TEST", "DRAMSize", OFF(DRAMSize), 0),
        Int("TEST", "DUALDRAM", OFF(DUALDRAM), 0),
        Int("TEST", "EnableDramECC", OFF(EnableDramECC), 0),

        // [CID] keys that the page writes, in the writer's order.
        Int("CID", "PROGRAMFAILHANDLE", OFF(PROGRAMFAILHANDLE), 0),
        Int("CID", "ENEARLYMOVERETIRE", OFF(ENEARLYMOVERETIRE), 0),
        Int("CID", "FlashCacheProgram", OFF(FlashCacheProgram), 0),
        Int("CID", "ENUNC", OFF(ENUNC), 0),
        Int("CID", "STANDBY", OFF(STANDBY), 0),
        Int("CID", "DIPM", OFF(DIPM), 0),
        Int("CID", "HIPM", OFF(HIPM), 0),
        Int("CID", "FwPartialToSlumber", OFF(FwPartialToSlumber), 0),
        Int("CID", "OutputUART", OFF(OutputUART), 0),
        Int("CID", "MaxSATAspeed", OFF(MaxSATAspeed), 2),
        Int("CID", "IgnoreEraseFailStatus", OFF(IgnoreEraseFailStatus), 0, ConfigNever,
            IgnoreEraseFail),
        Int("CID", "EnATAWriteCache", OFF(EnATAWriteCache), 0),
        TextIf("CID", "ThermalThrottlingStage1", OFF(ThermalThrottlingStage1), 3, "85",
               ThermalStage1),
        TextIf("CID", "ThermalThrottlingStage2", OFF(ThermalThrottlingStage2), 3, "100",
               ThermalStage),
        TextIf("CID", "NandPECycle_SLC", OFF(NandPECycle_SLC), 5, "0", PeSlcTlc),
        TextIf("CID", "NandPECycle_TLC", OFF(NandPECycle_TLC), 3, "0", PeSlcTlc),
        TextIf("CID", "NandPECycle", OFF(NandPECycle_SLC), 5, "0", PeSingle),
        Int("CID", "EraseRetryTime", OFF(EraseRetryTime), 3),
        Int("CID", "SaveMapGrpThShiftCnt", OFF(SaveMapGrpThShiftCnt), 0),
        Int("CID", "EnableSMART", OFF(EnableSMART), 0),
        Int("CID", "HwWriteProtect", OFF(HwWriteProtect), 0),
        Int("CID", "QuickErase", OFF(QuickErase), 0, nullptr, QuickErase),
        TextIf("CID", "ThermalThrottlingStage3", OFF(ThermalThrottlingStage3), 3, "120",
               ThermalStage),
        Int("CID", "ODS_VALUE", OFF(ODS_VALUE), 0, ConfigNever, DriveStrength),
        IntIf("CID", "OutputDriveStrength", OFF(OutputDriveStrength), 1, DriveStrength),
        IntIf("CID", "FLASHODT", OFF(FLASHODT), 0, FlashOdt),
        IntIf("CID", "FLASHODT_R", OFF(FLASHODT_R), 0, FlashOdtRw),
        Int("CID", "EarlyMoveTH", OFF(EarlyMoveTH), 1),
        Int("CID", "EarlyRetireTH", OFF(EarlyRetireTH), 1),
        Int("CID", "DIPMSetupTime", OFF(DIPMSetupTime), 50),
        Int("CID", "LTSSetupTime", OFF(LTSSetupTime), 0),
        Int("CID", "LTSTestTime", OFF(LTSTestTime), 0),
        Int("CID", "FixDeviceTemperature", OFF(FixDeviceTemperature), 0),
        Int("CID", "DoRDT", OFF(DoRDT), 0),
        Int("CID", "DoLTS", OFF(DoLTS), 0),
        // 255 marks a missing key; the loader then takes the older MaxTemp54.
        IntIf("CID", "SetPeakTemp", OFF(SetPeakTemp), 255, PeakTemp),
        IntIf("CID", "DisableSmartC7", OFF(DisableSmartC7), 0, SmartC7Option),
        Int("CID", "SmartC7Be0", OFF(SmartC7Be0), 0, SmartC7Read, SmartC7Always0),
        Int("CID", "FlashDDRSpeed", OFF(FlashDDRSpeed), 1),
        Int("CID", "SCT", OFF(SCT), 0),
        Int("CID", "PHYEvent", OFF(PHYEvent), 0),
        Int("CID", "WWN16", OFF(WWN16), 0),
        Int("CID", "WWN", OFF(WWN), 0),
        Text("CID", "WWNStr", OFF(WWNStr), 16, ""),
        Int("CID", "SupportDEVSLP", OFF(SupportDEVSLP), 0),
        Int("CID", "DisableSmartTemp", OFF(DisableSmartTemp), 0),
        Int("CID", "ToggleDASP", OFF(ToggleDASP), 0),
        Int("CID", "DisableSSC", OFF(DisableSSC), 0),
        Int("CID", "FlushDRAM", OFF(FlushDRAM), 0),
        Int("CID", "DevSlpNoSlb", OFF(DevSlpNoSlb), 0),
        Text("CID", "ReadRetryIteration", OFF(ReadRetryIteration), 3, "1"),
        Text("CID", "SmartVendorID", OFF(SmartVendorID), 3, "0"),
        TextIf("CID", "SataTxPreEmphasisGen1", OFF(SataTxPreEmphasisGen1), 3, "21", SataSignal),
        TextIf("CID", "SataTxPreEmphasisGen2", OFF(SataTxPreEmphasisGen2), 3, "21", SataSignal),
        TextIf("CID", "SataTxPreEmphasisGen3", OFF(SataTxPreEmphasisGen3), 3, "21", SataSignal),
        TextIf("CID", "SataTxAmplitudeGen1", OFF(SataTxAmplitudeGen1), 3, "84", SataSignal),
        TextIf("CID", "SataTxAmplitudeGen2", OFF(SataTxAmplitudeGen2), 3, "84", SataSignal),
        TextIf("CID", "SataTxAmplitudeGen3", OFF(SataTxAmplitudeGen3), 3, "96", SataSignal),
        Int("CID", "EraseCountThreshold", OFF(EraseCountThreshold), 0),
        Int("CID", "ValidSpareBlockThreshold", OFF(ValidSpareBlockThreshold), 0),
        Int("CID", "MaxEraseCountStep", OFF(MaxEraseCountStep), 0),
        Int("CID", "AvgEraseCountStep", OFF(AvgEraseCountStep), 0),
        Text("CID", "EarlyRetirePE", OFF(EarlyRetirePE), 5, ""),
        IntIf("CID", "SataRxEqualizer", OFF(SataRxEqualizer), 0, SataSignal),
        IntIf("CID", "TMP102", OFF(TMP102), 0, Tmp102),
        IntIf("CID", "TMP10XADDR", OFF(TMP10XADDR), 0, Tmp10x),
        Int("CID", "EnableODTandDiffClock", OFF(EnableODTandDiffClock), 1),
        Int("CID", "RDTLedLowActive", OFF(RDTLedLowActive), 0),
        Int("CID", "ForceIMSetFeature", OFF(ForceIMSetFeature), 0),
        Int("CID", "ReadLogDM3ULinkSwitch", OFF(ReadLogDM3ULinkSwitch), 0),
        Int("CID", "EnTLCCHKPAGE", OFF(EnTLCCHKPAGE), 0),
        Int("CID", "AdjustTemperatureValue", OFF(AdjustTemperatureValue), 0),
        Int("CID", "SSCRange", OFF(SSCRange), 0),
        Int("CID", "ExtendEraseInterval", OFF(ExtendEraseInterval), 0, ConfigNever),
        Int("CID", "EnThermalThrottling", OFF(EnThermalThrottling), 0),

        // [CID] keys that the sub-dialogs write and the page reads.
        ByteRead("RestrictCH0CE", OFF(RestrictCHCE) + 0),
        ByteRead("RestrictCH1CE", OFF(RestrictCHCE) + 1),
        ByteRead("RestrictCH2CE", OFF(RestrictCHCE) + 2),
        ByteRead("RestrictCH3CE", OFF(RestrictCHCE) + 3),
        TextRead("CID", "GUIDSTR", OFF(GUIDSTR), 32, "00000000000000000000000000000000", Guid),
        IntRead("CID", "IdleTBeforeStandbyFlow", OFF(IdleTBeforeStandbyFlow), 0, Quillmar),
        TextRead("CID", "CloseSLCBlockEarlyMoveTH", OFF(CloseSLCBlockEarlyMoveTH), 5, "0",
                 ReadCount),
        TextRead("CID", "OpenSLCBlockForceEarlyMoveTH", OFF(OpenSLCBlockForceEarlyMoveTH), 5, "0",
                 ReadCount),
        TextRead("CID", "TLCBlockEarlyMoveTH", OFF(TLCBlockEarlyMoveTH), 5, "0", ReadCount),
        IntRead("CID", "RDTMT1IN", OFF(RDTMT1IN), 0),
        IntRead("CID", "RDTMT1DELTA", OFF(RDTMT1DELTA), 0),
        IntRead("CID", "RDTMT1FlashClock", OFF(RDTMT1FlashClock), 0),
        IntRead("CID", "RDTMT1SystemClock", OFF(RDTMT1SystemClock), 0),
        IntRead("CID", "RDTMT1LDPCClock", OFF(RDTMT1LDPCClock), 0),
        IntRead("CID", "RDTThermalThrottling", OFF(RDTThermalThrottling), 0),
        IntRead("CID", "EnableRDTRetry", OFF(EnableRDTRetry), 0),
        IntRead("CID", "EnShadowErase", OFF(EnShadowErase), 0, ShallowErase),
        TextRead("CID", "DynamicSLCSize", OFF(DynamicSLCSize), 3, "0"),
        // The security keys are cleared unless AES (and TCG) are on, so a configuration
        // without them never inherits the previous one's identities.
        IntRead("CID", "AES", OFF(AES), 0),
        IntRead("CID", "TCG", OFF(TCG), 0, Aes, kZero),
        IntRead("CID", "IEEE1667", OFF(IEEE1667), 0, AesTcg, kZero),
        TextRead("CID", "PSID", OFF(PSID), 32, "", AesTcg, kZero),
        TextRead("CID", "MSID", OFF(MSID), 32, "", AesTcg, kZero),
        IntRead("CID", "Pyrite", OFF(Pyrite), 0, AesTcg, kZero),
        IntRead("CID", "Opalite", OFF(Opalite), 0, AesTcg, kZero),
        IntRead("CID", "ResetAPI", OFF(ResetAPI), 0, AesTcg, kZero),
        IntRead("CID", "TOLK_Security", OFF(TOLK_Security), 0, AesTcg, kZero),
        IntRead("CID", "EnLoadPSIDFile", OFF(EnLoadPSIDFile), 0, LoadPsid, kZero),
        TextRead("CID", "ThermalThrottlingPolicy", OFF(ThermalThrottlingPolicy), 3, "0"),
        IntRead("CID", "SupportSCP", OFF(SupportSCP), 0, SupportScp),
        IntRead("CID", "RDTHours", OFF(RDTHours), 0),
        IntRead("CID", "RDTLoops", OFF(RDTLoops), 0),
        IntRead("CID", "RDTTempFailTH", OFF(RDTTempFailTH), 0),
        IntRead("CID", "RDTECCFailTH", OFF(RDTECCFailTH), 0),
        IntRead("CID", "RDTEraseFailTH", OFF(RDTEraseFailTH), 0),
        IntRead("CID", "RDTProgramFailTH", OFF(RDTProgramFailTH), 0),
        IntRead("CID", "RDTErrCntTH", OFF(RDTErrCntTH), 0),
        IntRead("CID", "RDTTotalFailTH", OFF(RDTTotalFailTH), 0),
        IntRead("CID", "RDTSLCErrBitsTH", OFF(RDTSLCErrBitsTH), 0),
        IntRead("CID", "RDTAccessMethod", OFF(RDTAccessMethod), 0),
        IntRead("CID", "Smart5Be0", OFF(Smart5Be0), 0, SmartOptions),
        IntRead("CID", "SmartC3Be0", OFF(SmartC3Be0), 0, SmartOptions),
        IntRead("CID", "SmartC4Be0", OFF(SmartC4Be0), 0, SmartOptions),
    };
}

// None of these rows has a read condition and none can be written, so the switches passed with
// this table make no difference. The texts are fixed-width digit strings that keep their leading
// zeros, as they are not turned into numbers here.
std::vector<ConfigKeyDesc> BuildExtraTable() {
    return {
        IntRead("Others", "PublicKey", OFF(PublicKey), 0),
        TextRead("CID", "RollbackEpoch", OFF(RollbackEpoch), 4, "0000"),
        IntRead("TEST", "PhyLossLevel", OFF(PhyLossLevel), 9),
        IntRead("TEST", "PhyAdjustLevel", OFF(PhyAdjustLevel), 0),
        IntRead("TEST", "SataIPM", OFF(SataIPM), 0),
        IntRead("RDT", "EnSampling", OFF(EnSampling), 0),
        IntRead("RDT", "EnFullDieTest", OFF(EnFullDieTest), 0),
        TextRead("RDT", "TLCFullDieCycle", OFF(TLCFullDieCycle), 4, "0001"),
        TextRead("RDT", "TLCFullDieLogInterval", OFF(TLCFullDieLogInterval), 4, "0001"),
        IntRead("RDT", "TLCFullDieECCTH", OFF(TLCFullDieECCTH), 49),
        IntRead("RDT", "TLCFullDieBadTH", OFF(TLCFullDieBadTH), 29),
        TextRead("RDT", "TLCSamplingCycle", OFF(TLCSamplingCycle), 4, "0001"),
        TextRead("RDT", "TLCSamplingLogInterval", OFF(TLCSamplingLogInterval), 4, "0001"),
        TextRead("RDT", "TLCSamplingBlockQuantity", OFF(TLCSamplingBlockQuantity), 4, "0100"),
        TextRead("RDT", "TLCSamplingStartBlock", OFF(TLCSamplingStartBlock), 4, "0000"),
        TextRead("RDT", "TLCSamplingEndBlock", OFF(TLCSamplingEndBlock), 4, "0000"),
        TextRead("RDT", "TLCSamplingDWellTime", OFF(TLCSamplingDWellTime), 8, "00000000"),
        IntRead("RDT", "TLCSamplingECCTH", OFF(TLCSamplingECCTH), 49),
        IntRead("RDT", "TLCSamplingTestMode", OFF(TLCSamplingTestMode), 1),
        TextRead("RDT", "SLCFullDieCycle", OFF(SLCFullDieCycle), 4, "0001"),
        TextRead("RDT", "SLCFullDieLogInterval", OFF(SLCFullDieLogInterval), 4, "0001"),
        IntRead("RDT", "SLCFullDieECCTH", OFF(SLCFullDieECCTH), 24),
        IntRead("RDT", "SLCFullDieBadTH", OFF(SLCFullDieBadTH), 19),
        TextRead("RDT", "SLCSamplingCycle", OFF(SLCSamplingCycle), 4, "0001"),
        TextRead("RDT", "SLCSamplingLogInterval", OFF(SLCSamplingLogInterval), 4, "0001"),
        TextRead("RDT", "SLCSamplingBlockQuantity", OFF(SLCSamplingBlockQuantity), 4, "0100"),
        TextRead("RDT", "SLCSamplingStartBlock", OFF(SLCSamplingStartBlock), 4, "0000"),
        TextRead("RDT", "SLCSamplingEndBlock", OFF(SLCSamplingEndBlock), 4, "0000"),
        TextRead("RDT", "SLCSamplingDWellTime", OFF(SLCSamplingDWellTime), 8, "00000000"),
        IntRead("RDT", "SLCSamplingECCTH", OFF(SLCSamplingECCTH), 24),
        IntRead("RDT", "SLCSamplingTestMode", OFF(SLCSamplingTestMode), 1),
    };
}

#undef OFF

// Null has to be tested first, since rows without a condition carry no function to call.
bool Allowed(ConfigCondition c, const ConfigSwitches& s, const ConfigValues& v) {
    return c == nullptr || c(s, v);
}

// Characters the reader keeps for a row: the fixed width, or the page's serial length for the
// serial texts. A serial length outside 0..20 (a hand-edited SNLEN) is held to the field so
// the read cannot run past it.
size_t ReadWidth(const ConfigKeyDesc& d, int serialLength) {
    // Types other than serial use the row's own width. For a serial row of width 20, a length of
    // 15 gives 15, 40 gives 20 and -1 gives 0.
    if (d.type != ConfigKeyType::kSerial) return d.width;
    // This test has to come before the cast, which would turn -1 into a huge unsigned value that
    // the comparison below would then hold to the full width instead of 0.
    if (serialLength < 0) return 0;
    return static_cast<size_t>(serialLength) < d.width ? static_cast<size_t>(serialLength)
                                                       : d.width;
}

// Reads one row without looking at its conditions, which ReadRows has already checked. The type
// decides how the file's text becomes the field: a number, a short digit text turned into a
// number, or a text of limited width.
void ReadRow(const mp::ProfileSnapshot& file, const ConfigKeyDesc& d, int serialLength,
             ConfigValues* v) {
    switch (d.type) {
        // Both kinds are parsed as an int; SetConfigInt narrows the byte kind when it stores it.
        case ConfigKeyType::kInt:
        case ConfigKeyType::kByte:
            SetConfigInt(v, d, file.GetInt(d.section, d.key, d.intDefault));
            return;
        case ConfigKeyType::kIntAsText: {
            // Two characters and the terminator are asked for. Text that does not start with a
            // number gives 0 through atoi.
            char buf[8] = {};
            file.GetString(d.section, d.key, d.textDefault, buf,
                           static_cast<uint32_t>(d.width + 1));
            SetConfigInt(v, d, atoi(buf));
            return;
        }
        case ConfigKeyType::kText:
        case ConfigKeyType::kSerial: {
            // Has to hold the widest row plus a terminator: that is COPYCOMPAREPATTERNORDER with
            // 255 characters, so 256 of the 300 bytes. A row wider than 299 needs a larger buffer.
            char buf[300] = {};
            size_t width = ReadWidth(d, serialLength);
            // A serial length of 0 skips the read together with its default, so the field is
            // stored as empty rather than as the default serial.
            if (width > 0)
                file.GetString(d.section, d.key, d.textDefault, buf,
                               static_cast<uint32_t>(width + 1));
            SetConfigText(v, d, buf);
            return;
        }
    }
}

// Walks the rows from the given index to the end, testing each read condition against the record
// as filled so far. A value read by one row can therefore switch a later row of the same call on
// or off.
void ReadRows(const mp::ProfileSnapshot& file, const std::vector<ConfigKeyDesc>& rows, size_t first,
              const ConfigSwitches& s, int serialLength, ConfigValues* v) {
    for (size_t i = first; i < rows.size(); ++i) {
        const ConfigKeyDesc& d = rows[i];
        // The address of ConfigNever marks a row that is not read. It is skipped before whenOff is
        // looked at, so such a row cannot clear a field that another row reads, as with the [CID]
        // row of ExtendEraseInterval.
        if (d.readIf == ConfigNever) continue;
        if (!Allowed(d.readIf, s, *v)) {
            // With kKeep nothing happens here, so a record used for several loads carries the
            // earlier value on. kZero clears the field and so prevents that.
            if (d.whenOff == WhenOff::kZero) {
                if (d.type == ConfigKeyType::kText || d.type == ConfigKeyType::kSerial)
                    SetConfigText(v, d, "");
                else
                    SetConfigInt(v, d, 0);
            }
            continue;
        }
        ReadRow(file, d, serialLength, v);
    }
}

// The offset is in bytes, hence the char pointer. The row's offset must have been taken from
// ConfigValues.
char* FieldAddress(ConfigValues* v, const ConfigKeyDesc& d) {
    return reinterpret_cast<char*>(v) + d.offset;
}
const char* FieldAddress(const ConfigValues& v, const ConfigKeyDesc& d) {
    return reinterpret_cast<const char*>(&v) + d.offset;
}

}  // namespace

// Serves in two ways: as a write condition it simply answers false, while as a read condition it
// is recognised by its address. Another function that answers false would not be skipped in the
// same way but would go through whenOff.
bool ConfigNever(const ConfigSwitches&, const ConfigValues&) { return false; }

// Built on the first call and kept until the program ends, so pointers to its rows stay valid. The
// language lets only one thread run the initialisation.
const std::vector<ConfigKeyDesc>& ConfigKeyTable() {
    static const std::vector<ConfigKeyDesc> table = BuildTable();
    return table;
}

// A separate table, so SaveConfigValues, which walks the main one, does not see these rows.
const std::vector<ConfigKeyDesc>& ExtraConfigKeyTable() {
    static const std::vector<ConfigKeyDesc> table = BuildExtraTable();
    return table;
}

// Section and key have to match exactly, case included. The section is needed because keys such as
// ExtendEraseInterval stand under both [TEST] and [CID]. The result points into one of the static
// tables and must not be freed; it is null when no row matches.
const ConfigKeyDesc* FindConfigKey(const char* section, const char* key) {
    for (const auto* table : {&ConfigKeyTable(), &ExtraConfigKeyTable()})
        for (const auto& d : *table)
            if (strcmp(d.section, section) == 0 && strcmp(d.key, key) == 0) return &d;
    return nullptr;
}

// Meant for number rows; on a text row it would return the first characters as a number. A byte is
// read as unsigned, so 0xFF comes back as 255 and not as -1.
int GetConfigInt(const ConfigValues& v, const ConfigKeyDesc& d) {
    const char* p = FieldAddress(v, d);
    if (d.type == ConfigKeyType::kByte) return static_cast<uint8_t>(*p);
    int value;
    // Copying the bytes avoids reading an int through a cast char pointer and works at whatever
    // offset the row gives.
    memcpy(&value, p, sizeof value);
    return value;
}

void SetConfigInt(ConfigValues* v, const ConfigKeyDesc& d, int value) {
    char* p = FieldAddress(v, d);
    // Only one byte may be written here, since its neighbours are other entries of the same array.
    // The value is cut to its low eight bits: 300 is stored as 44.
    if (d.type == ConfigKeyType::kByte) {
        *p = static_cast<char>(value & 0xFF);
        return;
    }
    memcpy(p, &value, sizeof value);
}

// Points into the record itself, so the text changes with the next SetConfigText on that field and
// is gone when the record is.
const char* GetConfigText(const ConfigValues& v, const ConfigKeyDesc& d) {
    return FieldAddress(v, d);
}

// Text longer than the row's width is cut, and the rest of the field is filled with zeros,
// terminator included. For a width of 8 and the text FW12, four characters are copied and 8 + 1 -
// 4 = 5 zeros follow, so nothing of a longer older text remains.
void SetConfigText(ConfigValues* v, const ConfigKeyDesc& d, const char* text) {
    char* p = FieldAddress(v, d);
    size_t n = text ? strnlen(text, d.width) : 0;
    memcpy(p, text, n);
    memset(p + n, 0, d.width + 1 - n);
}

// Runs the ordinary row reader, so the defaults live in the tables alone and cannot drift from
// those a load uses for a missing key. The rows that depend on AES are cleared instead, as AES
// defaults to 0; their own defaults are 0 or empty too, so the outcome is the same.
ConfigValues DefaultConfigValues() {
    ConfigValues v{};
    // Every switch on, so every row takes its default.
    ConfigSwitches all;
    // Treats the switches as a run of ints, so each member of ConfigSwitches has to be an int. A
    // member of another type would receive part of an int's bytes, and the loop count would no
    // longer match the number of switches.
    int* flags = reinterpret_cast<int*>(&all);
    for (size_t i = 0; i < sizeof all / sizeof(int); ++i) flags[i] = 1;
    mp::ProfileSnapshot none("");
    // The maximum length is passed so that the default serials are not cut to the length a page
    // happens to use.
    ReadRows(none, ConfigKeyTable(), 0, all, kMaxSerialLength, &v);
    ReadRows(none, ExtraConfigKeyTable(), 0, all, kMaxSerialLength, &v);
    v.SetPeakTemp = 0;  // the reader's 255 only marks a missing key
    return v;
}

// Fills only the fields of the extra table and leaves the others as they are. Default switches are
// enough, since no row there has a condition, and the serial length plays no part because none is
// a serial row.
void LoadExtraConfigValues(const std::string& configPath, ConfigValues* values) {
    mp::ProfileSnapshot file(configPath);
    ReadRows(file, ExtraConfigKeyTable(), 0, ConfigSwitches{}, kMaxSerialLength, values);
}

// Fills the record in up to three passes over one snapshot and then adjusts values that a plain
// row cannot express. Fields whose condition fails under kKeep are not touched, so the record the
// caller passes in decides what they hold afterwards.
void LoadConfigValues(const std::string& configPath, const ConfigSwitches& switches,
                      int serialLength, ConfigValues* v) {
    mp::ProfileSnapshot file(configPath);
    const auto& rows = ConfigKeyTable();
    // TIMEOUT first, then the signed-firmware keys, then everything else.
    ReadRows(file, {rows[0]}, 0, switches, serialLength, v);
    // Without Fennix the extra fields keep what the caller's record holds.
    if (switches.Fennix) ReadRows(file, ExtraConfigKeyTable(), 0, switches, serialLength, v);
    // Starts at 1, as row 0 was read above. AES and the rows that depend on it fall into this one
    // pass, so their order in the table is enough.
    ReadRows(file, rows, 1, switches, serialLength, v);

    // An empty pattern order means the first pattern only.
    if (v->COPYCOMPAREPATTERNORDER[0] == '\0') strcpy(v->COPYCOMPAREPATTERNORDER, "0");
    // SetPeakTemp missing: the older key MaxTemp54 says it.
    if (switches.ShowSetPeakTemp && v->SetPeakTemp == 255)
        v->SetPeakTemp = file.GetInt("CID", "MaxTemp54", 0);
    // The sensor address is one byte; a fitted sensor without one is the default TMP102.
    if (switches.ShowTMP10X) {
        // Masked before the test for 0, so a file value of 256 counts as no address, while 400
        // becomes 144. With TMP102 at 0 an address of 0 stays 0.
        v->TMP10XADDR &= 0xFF;
        if (v->TMP10XADDR == 0 && v->TMP102) v->TMP10XADDR = 144;
    }
}

// Collects the rows whose write condition holds and passes them on in a single call, whose result
// is returned. A key that is left out is not passed to the writer at all, rather than being sent
// as 0 or empty.
int SaveConfigValues(const std::string& configPath, const ConfigSwitches& switches,
                     const ConfigValues& v) {
    std::vector<mp::ProfileWrite> writes;
    for (const auto& d : ConfigKeyTable()) {
        // Rows built with IntRead, TextRead and ByteRead drop out here.
        if (!Allowed(d.writeIf, switches, v)) continue;
        // Whatever is not text goes out in decimal, including the short digit texts that the
        // record holds as ints.
        if (d.type == ConfigKeyType::kText || d.type == ConfigKeyType::kSerial)
            writes.push_back({d.section, d.key, GetConfigText(v, d)});
        else
            writes.push_back({d.section, d.key, std::to_string(GetConfigInt(v, d))});
    }
    return mp::WriteProfileBatch(configPath, writes);
}

// A check whose key is missing is off, since the flags default to 0. These settings have their own
// struct and key list, so a new check has to be added here and in SaveQcCheckSettings under the
// same name.
QcCheckSettings LoadQcCheckSettings(const std::string& path) {
    mp::ProfileSnapshot f(path);
    QcCheckSettings q;
    char buf[256] = {};
    q.CheckIDTable = f.GetInt("QC", "CheckIDTable", 0);
    f.GetString("QC", "CheckIDTableFilePath", "", buf, sizeof buf);
    q.CheckIDTableFilePath = buf;
    q.CheckModelName = f.GetInt("QC", "CheckModelName", 0);
    q.CheckVendorSpecific = f.GetInt("QC", "CheckVendorSpecific", 0);
    q.CheckSN = f.GetInt("QC", "CheckSN", 0);
    q.CheckFWVer = f.GetInt("QC", "CheckFWVer", 0);
    q.CheckCID = f.GetInt("QC", "CheckCID", 0);
    q.CheckDramSetting = f.GetInt("QC", "CheckDramSetting", 0);
    q.CheckDiskSize = f.GetInt("QC", "CheckDiskSize", 0);
    q.CheckFormFactor = f.GetInt("QC", "CheckFormFactor", 0);
    return q;
}

// The ten keys go out in one batch without conditions, so a check that is off is stored as 0
// rather than left out.
int SaveQcCheckSettings(const std::string& path, const QcCheckSettings& q) {
    auto n = [](int x) { return std::to_string(x); };
    return mp::WriteProfileBatch(
        path, {
                  {"QC", "CheckIDTable", n(q.CheckIDTable)},
                  {"QC", "CheckIDTableFilePath", q.CheckIDTableFilePath.substr(0, 519)},
                  {"QC", "CheckModelName", n(q.CheckModelName)},
                  {"QC", "CheckVendorSpecific", n(q.CheckVendorSpecific)},
                  {"QC", "CheckSN", n(q.CheckSN)},
                  {"QC", "CheckFWVer", n(q.CheckFWVer)},
                  {"QC", "CheckCID", n(q.CheckCID)},
                  {"QC", "CheckDramSetting", n(q.CheckDramSetting)},
                  {"QC", "CheckDiskSize", n(q.CheckDiskSize)},
                  {"QC", "CheckFormFactor", n(q.CheckFormFactor)},
              });
}

// The position in the returned vector is the number used as the key, so entries must not be
// reordered or dropped. Reading stops at the first key that is missing or empty: with 0, 1 and 3
// in the file the table has two entries. A malformed entry still takes its place, as
// kPatternMalformed, so the ones after it keep their numbers.
std::vector<int> LoadCopyComparePatternTable(const std::string& path) {
    mp::ProfileSnapshot f(path);
    std::vector<int> table;
    for (int i = 0; i < kMaxCopyComparePatterns; ++i) {
        char buf[128] = {};
        if (f.GetString("CopyCmpPattern", std::to_string(i).c_str(), "", buf, sizeof buf) == 0)
            break;
        // The named forms are tested before the hex parse, which would reject them: it stops at
        // the dash of 0-255 and at the u of Customize.
        if (strcmp(buf, "0-255") == 0) {
            table.push_back(kPatternAllBytes);
        } else if (strncmp(buf, "Customize", 9) == 0 && buf[9] >= '1' && buf[9] <= '3' &&
                   buf[10] == '\0') {
            // Customize2 becomes kPatternAllBytes + 2. The test of buf[10] turns away longer names
            // such as Customize12, which then end up as malformed below.
            table.push_back(kPatternAllBytes + (buf[9] - '0'));
        } else {
            char* end = nullptr;
            // The base is 16 with or without a prefix: 5A gives 90, and so does 0x5A.
            const unsigned long value = strtoul(buf, &end, 16);
            // strtoul alone would accept leading blanks and a sign, and would return 0 for text
            // without digits. The first character has to be a hex digit and the parse has to reach
            // the end, so -1, 5Z and text with a leading blank come out as malformed.
            const bool number = isxdigit(static_cast<unsigned char>(buf[0])) && *end == '\0';
            table.push_back(number ? static_cast<int>(value) : kPatternMalformed);
        }
    }
    return table;
}

// Returns three entries in any case, with an empty string where a key is missing, so the text for
// Customize2 is at index 1. The keys stand in the same section as the numbered patterns.
std::vector<std::string> LoadCopyCompareFiles(const std::string& path) {
    mp::ProfileSnapshot f(path);
    std::vector<std::string> files;
    for (const char* key : {"Customize1", "Customize2", "Customize3"}) {
        // Declared inside the loop, so each key starts with a cleared buffer and cannot show the
        // previous key's text.
        char buf[128] = {};
        f.GetString("CopyCmpPattern", key, "", buf, sizeof buf);
        files.emplace_back(buf);
    }
    return files;
}
