// The QC procedure: what a finished drive reports about itself (its ID table, parameter page,
// CID block and MP parameter page) compared item by item with the production configuration.
// The first difference ends the procedure with the sub code that names the item; a CID option
// also leaves its option number in the error class, which GetCIDOptionName turns into the
// text of the result line. Nothing is retried and nothing on the drive is changed.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <vector>

#include "config/capacity_table.h"
#include "config/cid_gated_options.h"
#include "config/config_switches.h"
#include "device/drive_probe.h"
#include "device/flash_info.h"
#include "device/switch_block.h"
#include "device/utilities.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"

namespace {

constexpr uint8_t kSystemReadMode = 0x11;
constexpr uint32_t kCidHeadBytes = 1024;
constexpr uint32_t kSystemPageBytes = 4096;
constexpr uint16_t kMpParameterPage = 2;
// Where the MP parameter area starts in its page, and the bytes of it that the QC reads.
constexpr int kMpAreaInPage = 2640;
constexpr int kMpPretestOptionByte = kMpAreaInPage + 2;
constexpr int kMpFormFactorByte = kMpAreaInPage + 4;
constexpr int kMpDramEccByte = kMpAreaInPage + 31;
constexpr int kParamDramByte = 12;
constexpr int kCidOptionOffset = 384;
constexpr int kCidOptionBytes = 128;
constexpr int kCidVersionOffset = 8;
constexpr int kCidPsidOffset = 53, kCidMsidOffset = 101, kSecretBytes = 32;

struct CidOptionName {
    int number;
    const char* name;
};

// The names of the CID option numbers: those of the checks and nine without one.
constexpr CidOptionName kCidOptionNames[] = {
    {1, "Sync Mode"},
    {2, "NCQ"},
    {3, "Program Fail Handle"},
    {4, "Enable Early Move and Retire"},
    {9, "Cache Program"},
    {10, "Return UNC"},
    {11, "Standby Mode"},
    {12, "DIPM"},
    {13, "HIPM"},
    {14, "Partial to Slumber"},
    {17, "Output UART"},
    {18, "Max SATA Speed"},
    {24, "Ignore Erase Fail Status"},
    {57, "ATA Write Cache"},
    {84, "Thermal Throttling Stage1"},
    {85, "Thermal Throttling Stage2"},
    {86, "Device Category"},
    {87, "Nand PE Cycle"},
    {98, "Pyrite"},
    {99, "Opalite"},
    {103, "AES"},
    {104, "Opal"},
    {105, "eDrive"},
    {106, "Enable Belvortex Security"},
    {107, "Enable SMART"},
    {115, "HW Write Protect"},
    {116, "Output Drive Strength"},
    {117, "Early Move Threshold"},
    {118, "Early Retire Threshold"},
    {138, "Fix Device Temperature"},
    {142, "Set Peak Temperature"},
    {143, "Disable Smart C7"},
    {144, "Smart C7 Be 0"},
    {145, "Flash Interface Speed"},
    {150, "SCT"},
    {151, "PHY Event"},
    {153, "WWN/WWN16"},
    {155, "Support DEVSLP"},
    {156, "Disable Smart Temperature"},
    {157, "Toggle DASP"},
    {158, "Disable SSC"},
    {161, "Flush Dram as SPOR"},
    {162, "DEVSLP without Slumber"},
    {163, "Read Retry Iteration"},
    {164, "Smart Vendor ID"},
    {165, "SATA TX Pre-emphasis GEN1"},
    {166, "SATA TX Pre-emphasis GEN2"},
    {167, "SATA TX Pre-emphasis GEN3"},
    {168, "SATA TX Amplitude GEN1"},
    {169, "SATA TX Amplitude GEN2"},
    {170, "SATA TX Amplitude GEN3"},
    {178, "Early Retire PE"},
    {179, "SATA PHY RX EQ"},
    {182, "TMP102 Addr90"},
    {183, "TMP10X Addr"},
    {192, "Enable ODT and Diff. Clock"},
    {193, "Force IM Set Feature"},
    {196, "Disable L06B Direct Write"},
    {197, "Enable LED Low Active"},
    {204, "Adjust Temperature +/-"},
    {205, "Adjust Temperature Value"},
    {208, "SSC Range"},
    {209, "Flash Interface Setting"},
    {210, "Extend Erase Interval"},
    {211, "Smart 0x5 Disable Mark Bad Count"},
    {212, "Smart 0xC4 Reallocation Event Count"},
    {213, "Smart 0xC3 Hardware ECC Recovered"},
    {214, "SLC Cache Size 1.5GB"},
    {215, "SLC Cache Size 3GB"},
    {216, "SLC Cache Size 6GB"},
    {218, "Enable Thermal Throttling"},
    {219, "SLC Cache Size Default"},
    {220, "Thermal Throttling Stage3"},
    {221, "Flash Interface Setting"},
};

int Fail(TYXTest* e, int subCode, const TransportStatus& st) {
    FailStep(e, subCode, st);
    return 0;
}

// A check that does not hold: its sub code, the error class untouched.
int Mismatch(TYXTest* e, int subCode) {
    e->subCode = subCode;
    return 0;
}

// A CID option that does not hold: sub code 53 with the option's number as the error class.
int OptionMismatch(TYXTest* e, int option) {
    e->subCode = SUB_CID_MISMATCH;
    e->errorClass = option;
    return 0;
}

// The gated keys of the QC's CID settings.
GatedCidKeys GatedKeysOf(const CidCheckSettings& c) {
    GatedCidKeys k;
    k.setPeakTemp = c.peakTemp;
    k.disableSmartC7 = c.disableSmartC7;
    k.smartC7Be0 = c.smartC7Be0;
    k.sscRange = c.sscRange;
    k.smart5Be0 = c.smart5Be0;
    k.smartC4Be0 = c.smartC4Be0;
    k.smartC3Be0 = c.smartC3Be0;
    return k;
}

uint16_t Le16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

uint64_t LeBytes(const uint8_t* p, int n) {
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i) v = v << 8 | p[i];
    return v;
}

// Rule A: a position passes when the drive's character equals the setting's, or when the drive
// shows a blank where the setting ends.
bool MatchesRuleA(const char* drive, const char* setting, int n) {
    for (int i = 0; i < n; ++i)
        if (drive[i] != setting[i] && !(drive[i] == ' ' && setting[i] == 0)) return false;
    return true;
}

// Rule B: a position passes when the characters are equal or the drive shows a blank.
bool MatchesRuleB(const char* drive, const char* setting, int n) {
    for (int i = 0; i < n; ++i)
        if (drive[i] != setting[i] && drive[i] != ' ') return false;
    return true;
}

// Rule C, for the 8-character versions: equal fields pass; otherwise every position must hold
// the same non-blank character, or a blank where the setting ends.
bool MatchesRuleC(const char* drive, const char* setting) {
    if (std::memcmp(drive, setting, 8) == 0) return true;
    for (int i = 0; i < 8; ++i) {
        const bool same = drive[i] == setting[i] && drive[i] != ' ';
        if (!same && !(drive[i] == ' ' && setting[i] == 0)) return false;
    }
    return true;
}

// The bytes of a hexadecimal WWN text of a fixed field (not terminated when full).
void WwnBytes(const char* text, size_t size, uint8_t* out16) {
    char terminated[40] = {};
    std::memcpy(terminated, text, strnlen(text, size < sizeof terminated ? size : 39));
    std::memset(out16, 0, 16);
    HexStrToBytes(terminated, out16);
}

// The sector count the configuration asks for, from the table the image patch fills the
// capacity from. 0 when the setting lies outside its table: it names no capacity, so no drive
// can match it. *compare is false for the default list's first entry, which asks for no
// comparison.
int ExpectedSectors(const QcSettings& qc, long long* sectors, bool* compare) {
    char manual[sizeof qc.manualCap + 1] = {};
    std::memcpy(manual, qc.manualCap, sizeof qc.manualCap);
    uint64_t count = 0;
    const int known = CapacityTableSectors(qc.capacityType, qc.diskSize, manual, &count);
    *sectors = static_cast<long long>(count);
    *compare = !(qc.capacityType == 0 && qc.diskSize == 0);
    return known;
}

// The early-move and early-retire thresholds as the option bytes keep them.
uint8_t ThresholdByte(uint8_t value) {
    if (value == 0) return 0;
    if (value == 1) return 0xFF;
    return static_cast<uint8_t>(value - 1);
}

// Reads the four things the QC compares; each failure leaves its sub code and error class.
struct DrivePages {
    uint8_t identify[512] = {};
    uint8_t parameter[512] = {};
    uint8_t cidHead[kCidHeadBytes] = {};
    uint8_t mpPage[kSystemPageBytes] = {};
};

// A system page of the drive; a failed read leaves sub code 180 and its error class.
int ReadSystemPage(TYXTest* e, uint16_t block, uint16_t page, uint8_t* buffer, uint32_t length) {
    TransportStatus st{};
    if (ReadISPBlock(&st, e->setting.drive, block, page, 0, kSystemReadMode, buffer, length,
                     e->transportType))
        return 1;
    return Fail(e, SUB_READ_SYSTEM_BLOCK_PAGE, st);
}

int ReadParameterPage(TYXTest* e, uint8_t* parameter) {
    TransportStatus st{};
    if (ReadParameter(&st, e->setting.drive, parameter, e->transportType)) return 1;
    return Fail(e, SUB_READ_PARAM, st);
}

// The MP parameter page: page 2 of the block that parameter bytes 32..33 name.
int ReadMpParameterPage(TYXTest* e, const uint8_t* parameter, uint8_t* mpPage) {
    return ReadSystemPage(e, Le16(parameter + 32), kMpParameterPage, mpPage, kSystemPageBytes);
}

int ReadDrivePages(TYXTest* e, DrivePages* p) {
    TransportStatus st{};
    if (!ReadIDTable(&st, e->setting.drive, p->identify, e->transportType))
        return Fail(e, SUB_READ_ID_TABLE, st);
    // The CID block's head is page 0 of the block that parameter bytes 36..37 name.
    return ReadParameterPage(e, p->parameter) &&
           ReadSystemPage(e, Le16(p->parameter + 36), 0, p->cidHead, sizeof p->cidHead) &&
           ReadMpParameterPage(e, p->parameter, p->mpPage);
}

// The WWN of the ID table against the job's WWN or the configuration's. 1 when it holds or
// nothing is to be compared.
int CheckWwn(TYXTest* e, const uint8_t* identify) {
    const CidCheckSettings& c = e->setting.qcSettings.cid;
    uint8_t drive[16] = {};
    GetIdentifyWWN(identify, drive);
    uint8_t want[16];
    size_t compared = 8;
    if (e->wwnByRule) {
        WwnBytes(e->report.wwnText, sizeof e->report.wwnText, want);
    } else if (c.wwn) {
        WwnBytes(c.wwnText, sizeof c.wwnText, want);
    } else if (c.wwn16) {
        WwnBytes(c.wwn16Backup, sizeof c.wwn16Backup, want);
        compared = 16;
    } else {
        return 1;
    }
    return std::memcmp(drive, want, compared) == 0;
}

// The pretest-option byte of the MP parameter area for each PRETEST_OPTION; -1: not compared.
int PretestOptionByte(int option) {
    switch (option) {
        case 0:
            return 0x01;
        case 1:
            return 0x00;
        case 2:
            return 0x04;
        case 3:
            return 0x10;
        default:
            return -1;
    }
}

// ID-table bytes 0 and 1 for each DISKTYPE; false: not compared.
bool DiskTypeBytes(int type, uint8_t* b0, uint8_t* b1) {
    static const uint8_t kBytes[3][2] = {{0x40, 0x00}, {0x4A, 0x04}, {0x8A, 0x84}};
    if (type < 0 || type > 2) return false;
    *b0 = kBytes[type][0];
    *b1 = kBytes[type][1];
    return true;
}

// The serial's length up to its first blank or zero byte.
int SerialLength(const char* serial20) {
    int n = 0;
    while (n < 20 && serial20[n] != ' ' && serial20[n] != 0) ++n;
    return n;
}

}  // namespace

void SetQCToolChecks(TYXTest* e) {
    QcSettings& q = e->setting.qcSettings;
    q.checkModelName = 1;
    q.checkVendorSpecific = 1;
    q.checkSN = 0;
    q.checkFWVer = 1;
    q.checkIspVersion = 1;
    q.checkCID = 1;
    q.checkDramSetting = 1;
    q.checkDiskSize = 1;
    q.checkFormFactor = 1;
    q.checkPretestOption = 1;
}

int CompareCIDOptions(TYXTest* e) {
    TransportStatus st{};
    uint8_t reply[kFlashInfoReplySize];
    if (!ReadFlashID(&st, e->setting.drive, reply, sizeof reply, e->transportType))
        return Fail(e, SUB_READ_FLASH_ID, st);
    // Page 0 of the CID block that the flash information names (big-endian).
    uint8_t page[kSystemPageBytes];
    const uint16_t cidBlock = static_cast<uint16_t>(reply[564] << 8 | reply[565]);
    if (!ReadSystemPage(e, cidBlock, 0, page, sizeof page)) return 0;
    const uint8_t* o = page + kCidOptionOffset;
    static_assert(kCidOptionOffset + kCidOptionBytes <= kSystemPageBytes);
    const CidCheckSettings& c = e->setting.qcSettings.cid;
    const auto bit = [o](int byte, int b) { return (o[byte] >> b) & 1; };
    // A bit equals its setting only when the setting is 0 or 1.
    const auto bitIs = [&](int byte, int b, int setting) { return bit(byte, b) == setting; };
    // The options a switch gates: compared where the image fill writes them, with what it
    // writes, under this station's switches.
    const std::vector<GatedCidOption> gated =
        GatedCidOptions(CurrentConfigSwitches(), GatedKeysOf(c));
    const auto gatedHolds = [&](int option) {
        const GatedCidOption* g = FindGatedCidOption(gated, option);
        return !g || !g->written || (o[g->byte] & g->mask) == g->value;
    };

    if (!bitIs(0, 2, c.programFailHandle)) return OptionMismatch(e, 3);
    if (!bitIs(0, 4, c.earlyMoveRetire)) return OptionMismatch(e, 4);
    if (!bitIs(1, 2, c.unc)) return OptionMismatch(e, 10);
    if (!bitIs(1, 3, c.standby)) return OptionMismatch(e, 11);
    if (!bitIs(1, 4, c.dipm)) return OptionMismatch(e, 12);
    if (!bitIs(1, 5, c.hipm)) return OptionMismatch(e, 13);
    if (!bitIs(1, 6, c.fwPartialToSlumber)) return OptionMismatch(e, 14);
    if (!bitIs(2, 0, c.outputUart)) return OptionMismatch(e, 17);
    static const int kSpeedBits[3] = {1, 2, 0};
    if (c.maxSataSpeed < 3 && ((o[2] >> 2) & 3) != kSpeedBits[c.maxSataSpeed])
        return OptionMismatch(e, 18);
    if (g_ShowIgnoreEraseFailStatus && !bitIs(2, 7, c.ignoreEraseFailStatus))
        return OptionMismatch(e, 24);
    if (!bitIs(7, 4, c.ataWriteCache)) return OptionMismatch(e, 57);
    const bool stage1 = (g_ShowThermalStage || g_EnableBasicThermalThrottle) && c.thermalThrottling;
    const bool stage23 = stage1 && g_ShowThermalStage;
    if (stage1 && o[13] != c.thermalStage[0]) return OptionMismatch(e, 84);
    if (stage23 && o[14] != c.thermalStage[1]) return OptionMismatch(e, 85);
    if (stage23 && o[39] != c.thermalStage[2]) return OptionMismatch(e, 220);
    if (g_ShowNandPECycle_SLCTLC) {
        if (o[16] != c.nandPeCycleSlc || o[17] != c.nandPeCycleTlc) return OptionMismatch(e, 87);
    } else if (g_ShowNandPECycle && Le16(o + 16) != c.nandPeCycleSlc) {
        return OptionMismatch(e, 87);
    }
    if (c.tcg && !bitIs(35, 6, c.pyrite)) return OptionMismatch(e, 98);
    if (c.tcg && !bitIs(35, 7, c.opalite)) return OptionMismatch(e, 99);
    if (e->psidGiven ? !bit(36, 3) : !bitIs(36, 3, c.aes)) return OptionMismatch(e, 103);
    if (e->psidGiven ? !bit(36, 4) : c.aes && !bitIs(36, 4, c.tcg)) return OptionMismatch(e, 104);
    if (c.tcg && !bitIs(36, 5, c.ieee1667)) return OptionMismatch(e, 105);
    const bool security = c.tcg || c.pyrite || c.opalite;
    if (!e->psidGiven && security && std::memcmp(page + kCidPsidOffset, c.psid, kSecretBytes) != 0)
        return Mismatch(e, SUB_PSID_MISMATCH);
    if (!e->msidGiven && security && std::memcmp(page + kCidMsidOffset, c.msid, kSecretBytes) != 0)
        return Mismatch(e, SUB_MSID_MISMATCH);
    if (!bitIs(36, 6, c.securityOption)) return OptionMismatch(e, 106);
    if (!bitIs(36, 7, c.smartEnabled)) return OptionMismatch(e, 107);
    if (!bitIs(38, 7, c.hwWriteProtect)) return OptionMismatch(e, 115);
    if (g_ShowOutputDriveStrength && c.outputDriveStrength != 255 && o[40] != c.outputDriveStrength)
        return OptionMismatch(e, 116);
    if (c.earlyMoveRetire) {
        // Both thresholds are looked at; the retire threshold's number stands when both differ.
        const bool moveWrong = o[42] != ThresholdByte(c.earlyMoveTh);
        if (o[43] != ThresholdByte(c.earlyRetireTh)) return OptionMismatch(e, 118);
        if (moveWrong) return OptionMismatch(e, 117);
    }
    if (!bitIs(74, 0, c.fixDeviceTemperature)) return OptionMismatch(e, 138);
    for (int option : {142, 143, 144})
        if (!gatedHolds(option)) return OptionMismatch(e, option);
    if (c.flashDdrSpeed == 0 && bit(74, 7)) return OptionMismatch(e, 145);
    if (c.flashDdrSpeed >= 1 && c.flashDdrSpeed <= 7 && !bit(109, c.flashDdrSpeed))
        return OptionMismatch(e, c.flashDdrSpeed == 2 ? 145 : 209);
    if (!bitIs(76, 3, c.sct)) return OptionMismatch(e, 150);
    if (!bitIs(76, 4, c.phyEvent)) return OptionMismatch(e, 151);
    const bool wwnConfigured = c.wwn || c.wwn16;
    if (bit(76, 6) ? !(wwnConfigured || e->wwnByRule) : wwnConfigured)
        return OptionMismatch(e, 153);
    if (!bitIs(77, 0, c.devslp)) return OptionMismatch(e, 155);
    if (!bitIs(77, 1, c.disableSmartTemp)) return OptionMismatch(e, 156);
    if (!bitIs(77, 2, c.toggleDasp)) return OptionMismatch(e, 157);
    if (!bitIs(77, 3, c.disableSsc)) return OptionMismatch(e, 158);
    if (!bitIs(77, 6, c.flushDram)) return OptionMismatch(e, 161);
    if (!bitIs(77, 7, c.devSlpNoSlb)) return OptionMismatch(e, 162);
    if (o[78] != c.readRetryIteration) return OptionMismatch(e, 163);
    if (o[79] != c.smartVendorId) return OptionMismatch(e, 164);
    if (g_ShowSataSignalAdjustment) {
        for (int g = 0; g < 3; ++g)
            if (o[80 + g] != c.sataTxPreEmphasis[g]) return OptionMismatch(e, 165 + g);
        for (int g = 0; g < 3; ++g)
            if (o[83 + g] != c.sataTxAmplitude[g]) return OptionMismatch(e, 168 + g);
    }
    if (c.earlyMoveRetire && Le16(o + 93) != (c.earlyRetirePe & 0xFFFF))
        return OptionMismatch(e, 178);
    if (g_ShowSataSignalAdjustment && o[95] != c.sataRxEqualizer) return OptionMismatch(e, 179);
    const bool tmp102 = g_ShowTMP10X ? c.tmp10xAddr == 0x90 : g_ShowTMP102 != 0;
    if (tmp102 && !bitIs(96, 2, c.tmp102)) return OptionMismatch(e, 182);
    if (g_ShowTMP10X && o[97] != c.tmp10xAddr) return OptionMismatch(e, 183);
    if (!bitIs(99, 2, c.odtAndDiffClock)) return OptionMismatch(e, 192);
    if (!bitIs(99, 4, c.forceImSetFeature)) return OptionMismatch(e, 193);
    if (!bitIs(99, 6, c.rdtLedLowActive)) return OptionMismatch(e, 197);
    if (g_IntelL06B && !bit(99, 7)) return OptionMismatch(e, 196);
    const long long adjust = c.adjustTemperature;
    if (bit(106, 7) != (adjust < 0 ? 1 : 0)) return OptionMismatch(e, 204);
    if ((o[106] & 0x7F) != (adjust < 0 ? -adjust : adjust)) return OptionMismatch(e, 205);
    if (!gatedHolds(208)) return OptionMismatch(e, 208);
    if (o[110] != c.extendEraseInterval) return OptionMismatch(e, 210);
    for (int option : {211, 212, 213})
        if (!gatedHolds(option)) return OptionMismatch(e, option);
    if ((g_ShowThermalStage || g_EnableBasicThermalThrottle || g_ShowThermalThrottlingPolicy) &&
        !bitIs(111, 7, c.thermalThrottling))
        return OptionMismatch(e, 218);
    return 1;
}

int CompareDramSettings(TYXTest* e) {
    uint8_t parameter[512];
    uint8_t mpPage[kSystemPageBytes];
    if (!ReadParameterPage(e, parameter) || !ReadMpParameterPage(e, parameter, mpPage)) return 0;
    const DramCheckSettings& d = e->setting.qcSettings.dram;
    const uint8_t dram = parameter[kParamDramByte];
    if ((dram & 7) != d.dramSize) return Mismatch(e, SUB_DRAM_SIZE_MISMATCH);
    if (((dram >> 3) & 1) != d.dualDram) return Mismatch(e, SUB_DUAL_DRAM_MISMATCH);
    if (((dram >> 4) & 7) != d.dramVendor) return Mismatch(e, SUB_DRAM_VENDOR_MISMATCH);
    if (((dram >> 7) & 1) != d.dramClock) return Mismatch(e, SUB_DRAM_CLOCK_MISMATCH);
    if ((mpPage[kMpDramEccByte] & 1) != d.enableDramEcc) return Mismatch(e, SUB_DRAM_ECC_MISMATCH);
    return 1;
}

int CompareDiskSize(TYXTest* e) {
    uint8_t identify[512];
    TransportStatus st{};
    if (!ReadIDTable(&st, e->setting.drive, identify, e->transportType))
        return Fail(e, SUB_READ_ID_TABLE, st);
    // The 48-bit count when the drive supports 48-bit addressing (word 83 bit 10).
    const uint64_t drive =
        (identify[167] & 0x04) ? LeBytes(identify + 200, 8) : LeBytes(identify + 120, 4);
    const QcSettings& qc = e->setting.qcSettings;
    long long expected = 0;
    bool compare = true;
    if (!ExpectedSectors(qc, &expected, &compare)) {
        // An index outside the table is a configuration no drive can match; it must not pass
        // as "no comparison" nor be read past the table's end.
        WritePortLogf(e->logFile,
                      "[CompareDiskSize]: DISKSIZE %d is not in the capacity table of "
                      "CAPACITYTYPE %d\r\n",
                      qc.diskSize, qc.capacityType);
        return Mismatch(e, SUB_DISK_SIZE_MISMATCH);
    }
    if (!compare) return 1;
    if (expected < 0 || static_cast<uint64_t>(expected) != drive)
        return Mismatch(e, SUB_DISK_SIZE_MISMATCH);
    return 1;
}

int QCProcedure(TYXTest* e) {
    BeginStep(e, "QC Procedure");
    if (e->qcToolMode) SetQCToolChecks(e);
    const QcSettings& qc = e->setting.qcSettings;
    DrivePages p;
    if (!ReadDrivePages(e, &p)) return 0;

    if (qc.checkIDTable && std::memcmp(qc.idTable, p.identify, sizeof p.identify) != 0)
        return Mismatch(e, SUB_IDTABLE_MISMATCH);
    if (qc.checkModelName) {
        char model[40];
        GetIdentifyModel(p.identify, model);
        if (!MatchesRuleA(model, qc.modelString, 40)) return Mismatch(e, SUB_MODEL_MISMATCH);
    }
    if (qc.checkVendorSpecific) {
        uint8_t words[124];
        GetIdentifyVendorWords(p.identify, words);
        if (!MatchesRuleB(reinterpret_cast<const char*>(words), qc.vendorSpecific, 62))
            return Mismatch(e, SUB_VENDOR_SPECIFIC_MISMATCH);
    }
    char serial[20];
    GetIdentifySerial(p.identify, serial);
    if (qc.checkSN && !MatchesRuleB(serial, qc.serialNumber, 20))
        return Mismatch(e, SUB_SN_MISMATCH);
    if (qc.checkFWVer) {
        char firmware[8];
        GetIdentifyFirmware(p.identify, firmware);
        if (!MatchesRuleC(firmware, qc.firmwareVersion))
            return Mismatch(e, SUB_FW_VERSION_MISMATCH);
    }
    if (qc.checkIspVersion &&
        !MatchesRuleC(reinterpret_cast<const char*>(p.cidHead + kCidVersionOffset), qc.ispVersion))
        return Mismatch(e, SUB_ISP_VERSION_MISMATCH);
    if (!CheckWwn(e, p.identify)) return Mismatch(e, SUB_WWN_MISMATCH);
    if (CheckStopRequest(e)) return 0;

    const bool selfTestFirmware = qc.cid.doRdt || qc.cid.doLts;
    if (qc.checkCID && !selfTestFirmware && !CompareCIDOptions(e)) return 0;
    if (qc.checkDramSetting && !selfTestFirmware && !CompareDramSettings(e)) return 0;
    if (qc.checkDiskSize && !CompareDiskSize(e)) return 0;
    if (qc.checkFormFactor && (p.mpPage[kMpFormFactorByte] & 0x0F) != qc.formFactor)
        return Mismatch(e, SUB_FORM_FACTOR_MISMATCH);
    const int pretestByte = PretestOptionByte(qc.pretestOption);
    // Bit 7 is the converted-drive flag the image patch sets with ENABLECONVERTUFDINFO; it is
    // not part of the pretest option.
    if (qc.checkPretestOption && pretestByte >= 0 &&
        (p.mpPage[kMpPretestOptionByte] & 0x7F) != pretestByte)
        return Mismatch(e, SUB_PRETEST_OPTION_MISMATCH);
    uint8_t type0 = 0, type1 = 0;
    if (DiskTypeBytes(qc.diskType, &type0, &type1) &&
        (p.identify[0] != type0 || p.identify[1] != type1))
        return Mismatch(e, SUB_DISK_TYPE_MISMATCH);
    if (!g_BarcodeSNRightJustify && SerialLength(serial) != qc.snLength)
        return Mismatch(e, SUB_SN_LENGTH_MISMATCH);
    return 1;
}

int Find_INFO_BLOCK(TYXTest* e) {
    WritePortLogf(e->logFile, "[Find_INFO_BLOCK]: Find Info Block \r\n");
    e->subCode = 0;
    e->errorClass = 0;
    TransportStatus st{};
    if (!SendFindInfoBlock(&st, e->setting.drive, e->transportType))
        return Fail(e, SUB_FIND_INFO_BLOCK, st);
    return 1;
}

void GetCIDOptionName(int option, char* out) {
    out[0] = 0;
    for (const CidOptionName& n : kCidOptionNames) {
        if (n.number != option) continue;
        snprintf(out, 128, "%s", n.name);
        return;
    }
}
