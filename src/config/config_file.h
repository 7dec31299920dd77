// The production configuration file ("\Config\<name>.ini"): one field per key that the
// Parameter page owns, and one table that gives each key its section, type, width, default
// and switch condition. The page's loader and saver walk the table, so a key is described in
// one place only.
//
// Integers are written as decimal text and read as profile integers; texts are cut to their
// width. A conditional key is written and read only while its switch is on; a key that is not
// written keeps whatever the file holds, and every line the writer does not own survives.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "config/config_switches.h"

// Every value of the configuration that the Parameter page reads. Text fields hold their
// width plus the terminating zero.
struct ConfigValues {
    // [TEST], in the writer's order.
    int TIMEOUT;
    int PRETEST;
    int PRETEST_OPTION;
    int DOWNLOADISP;
    int ISP_TYPE;
    int DOWNLOADSPI;
    int CHECKRDT;
    int COPYCOMPARE;
    int COPYCOMPARETYPE;
    int COPYCOMPAREPERCENTAGE;
    int COPYCOMPAREPERCENTAGEMB;
    int COPYCOMPAREFAILCOUNT;
    int COPYCOMPARERANDOM;
    int COPYCOMPARELBACOUNT;
    char COPYCOMPAREPATTERNORDER[256];
    int QC;
    char MODELSTRING[41];
    char VENDORSPECIFIC[63];
    char FIRMWAREVERSION[9];
    int DISKTYPE;
    int CAPACITYTYPE;
    int DISKSIZE;
    char MANUALCAP[11];
    char SLCCACHESIZE[11];
    int SNRULE;
    int SNLEN;
    char SERIALBEGIN[21];
    char SERIALEND[21];
    char SERIALMASK[21];
    int AUTODATEMASK;
    int AUTODATEADJUST;
    int STARTMASKCHAR;
    int ENDMASKCHAR;
    char HEXCHAR[21];
    int STRONGPAGEMODE;
    int ADJUSTTRANNINGFAILBYPASS;
    int AdjustChannelCE;
    int FormFactor;
    int ManualFlashDriving;
    int ManualFlashDrivingValue;
    int ExtendEraseInterval;
    int SpareRatio;
    int Run2Plane;
    int IgnoreEraseFailStatus;
    int TranAdjMaxECC;
    int EnInternalInterleave;
    int DRAMSetting;
    int DRAMVENDOR;
    int DRAMCLOCK;
    int DRAMSize;
    int DUALDRAM;
    int EnableDramECC;

    // [CID] keys that the page writes, in the writer's order.
    int PROGRAMFAILHANDLE;
    int ENEARLYMOVERETIRE;
    int FlashCacheProgram;
    int ENUNC;
    int STANDBY;
    int DIPM;
    int HIPM;
    int FwPartialToSlumber;
    int OutputUART;
    int MaxSATAspeed;
    int EnATAWriteCache;
    char ThermalThrottlingStage1[4];
    char ThermalThrottlingStage2[4];
    char NandPECycle_SLC[6];  // also [CID] NandPECycle
    char NandPECycle_TLC[4];
    int EraseRetryTime;
    int SaveMapGrpThShiftCnt;
    int EnableSMART;
    int HwWriteProtect;
    int QuickErase;
    char ThermalThrottlingStage3[4];
    int ODS_VALUE;  // derived from the drive-strength choice; written, never read
    int OutputDriveStrength;
    int FLASHODT;
    int FLASHODT_R;
    int EarlyMoveTH;
    int EarlyRetireTH;
    int DIPMSetupTime;
    int LTSSetupTime;
    int LTSTestTime;
    int FixDeviceTemperature;
    int DoRDT;
    int DoLTS;
    int SetPeakTemp;
    int DisableSmartC7;
    int SmartC7Be0;
    int FlashDDRSpeed;
    int SCT;
    int PHYEvent;
    int WWN16;
    int WWN;
    char WWNStr[17];
    int SupportDEVSLP;
    int DisableSmartTemp;
    int ToggleDASP;
    int DisableSSC;
    int FlushDRAM;
    int DevSlpNoSlb;
    char ReadRetryIteration[4];
    char SmartVendorID[4];
    char SataTxPreEmphasisGen1[4];
    char SataTxPreEmphasisGen2[4];
    char SataTxPreEmphasisGen3[4];
    char SataTxAmplitudeGen1[4];
    char SataTxAmplitudeGen2[4];
    char SataTxAmplitudeGen3[4];
    int EraseCountThreshold;
    int ValidSpareBlockThreshold;
    int MaxEraseCountStep;
    int AvgEraseCountStep;
    char EarlyRetirePE[6];
    int SataRxEqualizer;
    int TMP102;
    int TMP10XADDR;
    int EnableODTandDiffClock;
    int RDTLedLowActive;
    int ForceIMSetFeature;
    int ReadLogDM3ULinkSwitch;
    int EnTLCCHKPAGE;
    int AdjustTemperatureValue;
    int SSCRange;
    int EnThermalThrottling;

    // [CID] keys that the page reads and its sub-dialogs write.
    uint8_t RestrictCHCE[4];  // RestrictCH0CE .. RestrictCH3CE, one byte each
    char GUIDSTR[33];
    int IdleTBeforeStandbyFlow;
    char CloseSLCBlockEarlyMoveTH[6];
    char OpenSLCBlockForceEarlyMoveTH[6];
    char TLCBlockEarlyMoveTH[6];
    int RDTMT1IN;
    int RDTMT1DELTA;
    int RDTMT1FlashClock;
    int RDTMT1SystemClock;
    int RDTMT1LDPCClock;
    int RDTThermalThrottling;
    int EnableRDTRetry;
    int EnShadowErase;
    char DynamicSLCSize[4];
    int AES;
    int TCG;
    int IEEE1667;
    char PSID[33];
    char MSID[33];
    int Pyrite;
    int Opalite;
    int ResetAPI;
    int TOLK_Security;
    int EnLoadPSIDFile;
    char ThermalThrottlingPolicy[4];
    int SupportSCP;
    int RDTHours;
    int RDTLoops;
    int RDTTempFailTH;
    int RDTECCFailTH;
    int RDTEraseFailTH;
    int RDTProgramFailTH;
    int RDTErrCntTH;
    int RDTTotalFailTH;
    int RDTSLCErrBitsTH;
    int RDTAccessMethod;
    int Smart5Be0;
    int SmartC3Be0;
    int SmartC4Be0;

    // Signed-firmware keys ([Others], [CID] RollbackEpoch, the PHY keys of [TEST], [RDT]).
    int PublicKey;
    char RollbackEpoch[5];
    int PhyLossLevel;
    int PhyAdjustLevel;
    int SataIPM;
    int EnSampling;
    int EnFullDieTest;
    char TLCFullDieCycle[5];
    char TLCFullDieLogInterval[5];
    int TLCFullDieECCTH;
    int TLCFullDieBadTH;
    char TLCSamplingCycle[5];
    char TLCSamplingLogInterval[5];
    char TLCSamplingBlockQuantity[5];
    char TLCSamplingStartBlock[5];
    char TLCSamplingEndBlock[5];
    char TLCSamplingDWellTime[9];
    int TLCSamplingECCTH;
    int TLCSamplingTestMode;
    char SLCFullDieCycle[5];
    char SLCFullDieLogInterval[5];
    int SLCFullDieECCTH;
    int SLCFullDieBadTH;
    char SLCSamplingCycle[5];
    char SLCSamplingLogInterval[5];
    char SLCSamplingBlockQuantity[5];
    char SLCSamplingStartBlock[5];
    char SLCSamplingEndBlock[5];
    char SLCSamplingDWellTime[9];
    int SLCSamplingECCTH;
    int SLCSamplingTestMode;
};

// How a key is stored in the file.
enum class ConfigKeyType {
    kInt,        // decimal text, read as a profile integer
    kText,       // text of `width` characters
    kIntAsText,  // read as a text of `width` characters, then converted; written as decimal
    kSerial,     // text whose width is the serial length (SNLEN + 10), at most 20
    kByte,       // integer kept in one byte
};

// What the reader does with a conditional key whose switch is off.
enum class WhenOff { kKeep, kZero };

using ConfigCondition = bool (*)(const ConfigSwitches&, const ConfigValues&);

struct ConfigKeyDesc {
    const char* section;
    const char* key;
    ConfigKeyType type;
    size_t offset;  // of the field in ConfigValues
    size_t width;   // characters kept for texts (field size less one)
    int intDefault;
    const char* textDefault;
    ConfigCondition readIf;   // null: always read; kNever: not read by the page
    ConfigCondition writeIf;  // null: always written by SaveConfig; kNever: never
    WhenOff whenOff;
};

// Condition that is never true: the key is not read (or not written) by the page.
bool ConfigNever(const ConfigSwitches&, const ConfigValues&);

// The keys in the order the loader reads them (TIMEOUT, then the signed-firmware keys, then
// the rest). The saver writes the rows whose writeIf allows, in the writer's order, which is
// the order of this table for the [TEST] and [CID] rows that the page writes.
const std::vector<ConfigKeyDesc>& ConfigKeyTable();
// The rows of the signed-firmware reader (LoadExtraConfig), in its order.
const std::vector<ConfigKeyDesc>& ExtraConfigKeyTable();
// The row for section/key (first match), or null.
const ConfigKeyDesc* FindConfigKey(const char* section, const char* key);

// Field access for a row.
int GetConfigInt(const ConfigValues& v, const ConfigKeyDesc& d);
void SetConfigInt(ConfigValues* v, const ConfigKeyDesc& d, int value);
const char* GetConfigText(const ConfigValues& v, const ConfigKeyDesc& d);
// Copies text into the row's field, cut to the field.
void SetConfigText(ConfigValues* v, const ConfigKeyDesc& d, const char* text);

// Every field at the reader's default (what a missing file reads as with every switch on).
ConfigValues DefaultConfigValues();

// Reads the page's keys of the file into values (the signed-firmware keys only when
// switches.Fennix is on). A missing file reads as the defaults. The serial texts are cut to
// serialLength: the length the page shows (20 on a new page), as the page's reader always
// did; the page then takes the configuration's own length for the next read.
constexpr int kMaxSerialLength = 20;
void LoadConfigValues(const std::string& configPath, const ConfigSwitches& switches,
                      int serialLength, ConfigValues* values);
// Reads the signed-firmware keys ([Others], RollbackEpoch, PHY keys, [RDT]).
void LoadExtraConfigValues(const std::string& configPath, ConfigValues* values);
// Writes every [TEST] and [CID] key that the page owns and whose switch allows. Returns 1, or
// 0 when the file could not be written (the station itself ignores the result).
int SaveConfigValues(const std::string& configPath, const ConfigSwitches& switches,
                     const ConfigValues& values);

// The serial length of a configuration: SNLEN + 10.
inline int SerialLength(const ConfigValues& v) { return v.SNLEN + 10; }
// The serial range a configuration's values give at the serial length (clamped to 0..20):
// SERIALBEGIN and SERIALEND laid under SERIALMASK with its date codes (fill '0' for the first,
// '9', or 'F' with hex counting, for the last); an empty first serial stays empty. In place.
void LaySerialRange(ConfigValues* v, int length, bool hexCount);
// The serial settings a run counts with: the configuration file's SNRULE, SNLEN and serial keys
// read as the page reads them (cut to the length) and laid as above. Nothing is written.
ConfigValues ReadSerialRange(const std::string& configPath, bool hexCount);

// [QC]: the QC check switches and the ID-table file, written by the QC check setting dialog
// and read by the run control.
struct QcCheckSettings {
    int CheckIDTable = 0;
    std::string CheckIDTableFilePath;  // read up to 255 characters, written up to 519
    int CheckModelName = 0;
    int CheckVendorSpecific = 0;
    int CheckSN = 0;
    int CheckFWVer = 0;
    int CheckCID = 0;
    int CheckDramSetting = 0;
    int CheckDiskSize = 0;
    int CheckFormFactor = 0;
};
QcCheckSettings LoadQcCheckSettings(const std::string& configPath);
int SaveQcCheckSettings(const std::string& configPath, const QcCheckSettings& settings);

// [CopyCmpPattern]: the pattern table of a run. Keys "0", "1", ... up to 16 entries, ending at
// the first missing or empty key: "0-255" is 256, "Customize1".."Customize3" are 257..259,
// any other text its hexadecimal value. A text that is no hexadecimal number is
// kPatternMalformed, so that the copy-compare test refuses it rather than writing zeros.
constexpr int kMaxCopyComparePatterns = 16;
constexpr int kPatternAllBytes = 256;
constexpr int kPatternMalformed = -1;
std::vector<int> LoadCopyComparePatternTable(const std::string& configPath);
// The three pattern data files (Customize1..Customize3), 127 characters each.
std::vector<std::string> LoadCopyCompareFiles(const std::string& configPath);
