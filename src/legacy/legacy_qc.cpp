#include "legacy/legacy_qc.h"

#include <cctype>
#include <cstring>
#include <string>
#include <vector>

#include "app/plc_link.h"
#include "device/legacy_transport.h"
#include "device/run_globals.h"
#include "legacy/legacy_cid.h"
#include "legacy/legacy_device_initial.h"
#include "legacy/legacy_id_table.h"
#include "legacy/legacy_isp_update.h"
#include "platform/clock.h"
#include "platform/message_sink.h"
#include "platform/profile.h"
#include "platform/ui_bridge.h"

namespace {

// The stored information page that holds the pretest's record: 9 sectors, the training window
// at 2304 and the parameter block at 2558.
constexpr uint32_t kInfoPageBytes = 4608;
constexpr int kTrainingWindowAt = 2304;
constexpr int kTrainingWindowBytes = 32;
constexpr int kStoredParamsAt = 2558;
constexpr int kParamBlockBytes = 512;

// The SMART data page: 30 attribute entries of 12 bytes from offset 2.
constexpr int kSmartEntries = 30;
constexpr int kSmartEntryBytes = 12;
constexpr uint8_t kTemperatureAttribute = 0xC2;

constexpr int kSerialBytes = 20;
constexpr int kModelBytes = 40;
constexpr int kVendorBytes = 62;
constexpr int kFirmwareBytes = 8;
constexpr int kIdentifyCompared = 510;  // the integrity word is not compared
constexpr int kWwnBytes = 8;
constexpr int kWwn16Bytes = 16;

// The IDENTIFY item switches of the selected set.
constexpr int kSwitchModel = 21;
constexpr int kSwitchVendor = 22;
constexpr int kSwitchFirmware = 23;
constexpr int kSwitchGeneralConfig = 24;

// Sub codes of the reads that end the procedure with kLegacyQcFail.
constexpr int kSubIdentifyRead = 1;
constexpr int kSubFlashInfoRead = 2;
constexpr int kSubFlashId = 3;
constexpr int kSubNotIsp = 4;
constexpr int kSubParamsRead = 5;

// A text laid into width bytes of pad: as many characters as the field holds.
std::vector<uint8_t> WorkString(const char* text, size_t fieldSize, int width, uint8_t pad) {
    std::vector<uint8_t> w(width, pad);
    memcpy(w.data(), text, std::min<size_t>(strnlen(text, fieldSize), width));
    return w;
}

// IDENTIFY text compared word by word with a work string: byte at + 2k holds character 2k + 1,
// byte at + 2k + 1 character 2k. 0 when equal, 1 when an even byte differs first, 2 an odd one.
// skipZero: an expected zero character matches anything.
int CompareAtaText(const uint8_t* page, int at, const std::vector<uint8_t>& expected,
                   bool skipZero) {
    for (size_t k = 0; k + 1 < expected.size(); k += 2) {
        const uint8_t even = expected[k + 1], odd = expected[k];
        if (!(skipZero && even == 0) && page[at + k] != even) return 1;
        if (!(skipZero && odd == 0) && page[at + k + 1] != odd) return 2;
    }
    return 0;
}

// An item code pair by which byte of a word differed first (0: none did).
int ItemOf(int difference, int evenCode, int oddCode) {
    return difference == 0 ? 0 : difference == 1 ? evenCode : oddCode;
}

int CheckModel(const TY6395Job& j, const uint8_t* page) {
    const auto expected = WorkString(j.ModelName, sizeof(j.ModelName), kModelBytes, ' ');
    return ItemOf(CompareAtaText(page, kLegacyIdModelOffset, expected, true), 3, 4);
}

int CheckVendor(const TY6395Job& j, const uint8_t* page) {
    const auto expected = WorkString(j.VendorSpecific, sizeof(j.VendorSpecific), kVendorBytes, 0);
    return ItemOf(CompareAtaText(page, kLegacyIdVendorOffset, expected, false), 5, 6);
}

int CheckFirmware(const TY6395Job& j, const uint8_t* page) {
    if (j.FirmwareVersion[0]) {
        const auto expected =
            WorkString(j.FirmwareVersion, sizeof(j.FirmwareVersion), kFirmwareBytes, ' ');
        return ItemOf(CompareAtaText(page, kLegacyIdFirmwareOffset, expected, false), 7, 8);
    }
    const auto expected =
        WorkString(j.FirmwareRevisionText, sizeof(j.FirmwareRevisionText), kFirmwareBytes, ' ');
    return ItemOf(CompareAtaText(page, kLegacyIdFirmwareOffset, expected, false), 9, 10);
}

int CheckGeneralConfig(const TY6395Job& j, const uint8_t* page) {
    uint8_t expected[2];
    LegacyGeneralConfig(j.GeneralConfigMode, expected);
    if (page[0] == expected[0] && page[1] == expected[1]) return 0;
    return j.GeneralConfigMode == 0 ? 11 : j.GeneralConfigMode == 1 ? 12 : 13;
}

bool AnyWwnRule(const TY6395Job& j) {
    return j.WWNRuleSerial9 || j.WWNRuleSerialDigits || j.WWNRuleDate || j.WWNRuleSerialTail;
}

// Bytes 216.. against expected in reading order (byte 0 is the high byte of word 108): 0Eh when
// an even page byte differs first, 0Fh an odd one. skipZero: a zero expected byte matches.
int CompareWwnBytes(const uint8_t* page, const uint8_t* expected, int count, bool skipZero) {
    for (int i = 0; i < count; ++i) {
        const uint8_t e = expected[i ^ 1];
        if (skipZero && e == 0) continue;
        if (page[kLegacyIdWwnOffset + i] != e) return (i & 1) ? 0x0F : 0x0E;
    }
    return 0;
}

// The WWN check of the full set: the first rule switch that is set decides. The item code of the
// difference, or 0.
int CheckWwn(const TY6395Job& j, const uint8_t* page) {
    uint8_t wwn[kWwnBytes];
    std::string key;
    if (AnyWwnRule(j)) {
        const int code = j.WWNRuleSerial9                         ? 0x8B
                         : j.WWNRuleSerialDigits || j.WWNRuleDate ? 0x58
                                                                  : 0x77;
        // The date rule is checked with the week and year of the check itself.
        if (LegacyBuildWWN(j, LegacyWwnDateNow(), false, false, wwn, &key) ==
            LegacyWwnResult::kPrefixMissing) {
            mp::DebugOutput("QC Check ID table: [WWNRULE] " + key +
                            " of RAR_UD\\Setting.set is missing or not 7 hexadecimal digits");
            return code;
        }
        return memcmp(page + kLegacyIdWwnOffset, wwn, kWwnBytes) == 0 ? 0 : code;
    }
    if (j.WWNFromText) {
        LegacyBuildWWN(j, LegacyWwnDate{}, false, false, wwn, &key);
        for (int i = 0; i < kWwnBytes; ++i)
            if (page[kLegacyIdWwnOffset + i] != wwn[i]) return (i & 1) ? 0x0F : 0x0E;
        return 0;
    }
    if (j.WWNFromBytes) {
        const int code = CompareWwnBytes(page, j.WWNBytes, kWwnBytes, false);
        if (code) return code;
    }
    if (j.WWN16FromBytes) return CompareWwnBytes(page, j.IdTableBytes, kWwn16Bytes, true);
    return 0;
}

// The identify-only comparison: every byte but the serial number, the integrity word and (with
// a WWN rule) the WWN. The serial text is gathered on the way.
bool IdentifyOnlyMatches(const TY6395Job& j, const uint8_t* page, char* serial21) {
    const bool skipWwn = AnyWwnRule(j);
    LegacyAtaText(page + kLegacyIdSerialOffset, kSerialBytes, serial21);
    for (int i = 0; i < kIdentifyCompared; ++i) {
        if (i >= kLegacyIdSerialOffset && i < kLegacyIdSerialOffset + kSerialBytes) continue;
        if (skipWwn && i >= kLegacyIdWwnOffset && i < kLegacyIdWwnOffset + kWwnBytes) continue;
        if (page[i] != j.ExpectedIdentifyPage[i]) return false;
    }
    return true;
}

// The serial number the drive reports (words 10..19, high byte first), up to a zero byte and
// without its trailing white space; leading blanks stay.
std::string DriveSerial(const uint8_t* page) {
    char s[kSerialBytes + 1] = {};
    LegacyAtaText(page + kLegacyIdSerialOffset, kSerialBytes, s);
    std::string text(s);
    while (!text.empty() && std::isspace(static_cast<unsigned char>(text.back()))) text.pop_back();
    return text;
}

// The two drive settings of the form factor, from the CID file (0 for another form factor).
void FormFactorSettings(int formFactor, const std::string& cidPath, int* first, int* second) {
    static const char* const kKeys[4][2] = {
        {"SDR_DRVSetting1_TY6395", "SDR_DRVSetting2_TY6395"},
        {"2_5Inch_DRVSetting_1", "2_5Inch_DRVSetting_2"},
        {"mSATA_DRVSetting_1", "mSATA_DRVSetting_2"},
        {"NGFF_DRVSetting_1", "NGFF_DRVSetting_2"},
    };
    *first = *second = 0;
    if (formFactor < 0 || formFactor > 3 || cidPath.empty()) return;
    *first = mp::ProfileInt(cidPath, "CID", kKeys[formFactor][0], 0);
    *second = mp::ProfileInt(cidPath, "CID", kKeys[formFactor][1], 0);
}

// F0h 0Ah of page 1 of the first information block, 9 sectors; sectors is what byte 11 asks.
int ReadStoredInfoPage(TY6395Test* t, const uint8_t* reply, uint8_t sectors, uint8_t* data) {
    uint8_t block[16] = {0xF0, 0x0A, reply[kReplyInfoBlock], reply[kReplyInfoBlock + 1], 1};
    block[8] = 0x11;
    block[11] = sectors;
    return SCSICommandRead(t, block, data, kInfoPageBytes);
}

// The steps of the procedure after the IDENTIFY page and the reply are in; split out so the
// procedure reads as its sequence.
class QcRun {
public:
    explicit QcRun(TY6395Test* t) : t_(t), j_(t->Job) {}

    int Run();

private:
    int Fail(int sub) {
        j_.SubErrorCode = sub;
        return 0;
    }
    int FailWith(int code) {
        j_.ErrorCode = code;
        return 0;
    }
    int IdentifyOnly();
    void CompareEqaIdentity();
    int IdentifyChecks();
    int ParameterChecks();
    int EqaOutcome();

    TY6395Test* t_;
    TY6395Job& j_;
    std::string cidPath_;
    LegacyQcSettings settings_;
    uint8_t page_[kLegacyIdPageSize] = {};
    uint8_t reply_[1024] = {};
    uint8_t params_[kParamBlockBytes] = {};
    uint8_t cidBlock_[256] = {};
    int serialFlag_ = 0, modelFlag_ = 0, firmwareFlag_ = 0;
};

int QcRun::Run() {
    j_.ErrorCode = kLegacyQcFail;
    j_.QCErrorCode = 0;
    j_.SubErrorCode = 0;
    t_->SetPortStatus("QC Procedure");
    // A configuration name that cannot name a file reads no CID file: its settings count 0.
    if (!LegacyCidFilePath(j_, &cidPath_)) {
        cidPath_.clear();
        mp::DebugOutput("QC Procedure: the configuration name cannot name a CID file");
    }
    if (!t_->ReadIdentifyPage(page_)) return Fail(kSubIdentifyRead);

    LegacyQcLoadSettings(std::string(g_IniPathBuf, strnlen(g_IniPathBuf, sizeof g_IniPathBuf)),
                         &settings_);
    LegacyStoreQcFlashId(settings_.flashId);

    if (!t_->ReadFlashID(reply_, 1)) return Fail(kSubFlashInfoRead);
    if (j_.RDTCheckMode && j_.QCMinSpareBlocks) {
        const int spare = reply_[608] * 256 + reply_[609];
        if (spare < j_.QCMinSpareBlocks) return FailWith(kLegacyQcSpareBlocksFail);
    }
    if (!j_.SkipFlashIdCheck && memcmp(reply_ + kReplyIdTable, settings_.flashId, 4) != 0) {
        t_->WriteCompareFailFlashID(reply_, j_.FlashId, settings_.flashId);
        return Fail(kSubFlashId);
    }
    if (reply_[kReplyFirmwareMode] != 2) return Fail(kSubNotIsp);
    if (!t_->VerifyDiskSize()) return 0;
    if (j_.QCTrainingWindowMin) {
        j_.ErrorCode = kLegacyQcTrainingFail;
        if (!t_->QCCheckTrainingWindow(reply_)) return 0;
    }
    if (j_.QCIdentifyOnly) return IdentifyOnly();

    j_.ErrorCode = kLegacyQcFail;
    if (j_.QCCheckI2C && !t_->QCCheckI2C()) return FailWith(kLegacyQcI2CFail);
    if (j_.DoQCAfterMP && j_.KeepIDTable == 0) CompareEqaIdentity();
    if (!IdentifyChecks()) return 0;
    if (!t_->ReadPretestParameters(reply_, params_)) return Fail(kSubParamsRead);
    if (!ParameterChecks()) return 0;

    t_->SetPortStatus("QC Check ISP");
    mp::SleepMs(200);
    if (!LegacyQcIspReadback(t_, cidBlock_, &firmwareFlag_)) return 0;
    if (j_.DoQCAfterMP && !EqaOutcome()) return 0;

    t_->SetPortStatus("QC Check CID");
    mp::SleepMs(1000);
    if (!LegacyQcCompareCid(t_, cidBlock_, params_, settings_, cidPath_))
        return FailWith(kLegacyQcCidFail);
    return 1;
}

int QcRun::IdentifyOnly() {
    j_.ErrorCode = kLegacyQcIdentifyOnlyFail;
    char serial[kSerialBytes + 1] = {};
    if (!IdentifyOnlyMatches(j_, page_, serial)) return 0;
    const int column = g_ListColumnIndex[COL_SERIAL];
    if (column > 0 && j_.PortList) j_.PortList->SetCellText(j_.RowIndex, column, serial);
    return 1;
}

void QcRun::CompareEqaIdentity() {
    const auto serial = WorkString(j_.SerialNumber, sizeof(j_.SerialNumber), kSerialBytes, ' ');
    serialFlag_ = CompareAtaText(page_, kLegacyIdSerialOffset, serial, false) != 0;
    const auto model = WorkString(j_.ModelName, sizeof(j_.ModelName), kModelBytes, ' ');
    modelFlag_ = CompareAtaText(page_, kLegacyIdModelOffset, model, true) != 0;
}

int QcRun::IdentifyChecks() {
    using Check = int (*)(const TY6395Job&, const uint8_t*);
    static const struct {
        int switchIndex;
        Check check;
    } kItems[] = {{kSwitchModel, CheckModel},
                  {kSwitchVendor, CheckVendor},
                  {kSwitchFirmware, CheckFirmware},
                  {kSwitchGeneralConfig, CheckGeneralConfig}};
    const bool selected = j_.QCSelectedItemsOnly != 0;
    bool any = !selected;
    for (const auto& item : kItems) any = any || j_.QCCheckSwitch[item.switchIndex];
    if (any) {
        t_->SetPortStatus("QC Check ID table");
        mp::SleepMs(500);
    }
    int code = selected ? 0 : CheckWwn(j_, page_);
    for (const auto& item : kItems) {
        if (code) break;
        if (!selected || j_.QCCheckSwitch[item.switchIndex]) code = item.check(j_, page_);
    }
    j_.QCErrorCode = code;
    return code == 0;
}

int QcRun::ParameterChecks() {
    if (j_.QCCheckFormFactor) {
        int first = 0, second = 0;
        FormFactorSettings(j_.FormFactor, cidPath_, &first, &second);
        // The block carries the form factor's two drive settings in bytes 84 and 85, as the
        // pretest block was built from the same keys.
        if (params_[84] != static_cast<uint8_t>(first) ||
            params_[85] != static_cast<uint8_t>(second))
            return FailWith(kLegacyQcFormFactorFail);
    }
    if (j_.QCCheckMaxInterleave && (params_[11] & 0x0F) != j_.QCMaxInterleave)
        return FailWith(kLegacyQcInterleaveFail);
    if (j_.QCCheckSpareRatio && (params_[13] >> 4) != j_.QCSpareRatio)
        return FailWith(kLegacyQcSpareRatioFail);
    if (j_.QCCheckSNLength && static_cast<int>(DriveSerial(page_).size()) != j_.QCSNLength)
        return FailWith(kLegacyQcSerialLengthFail);
    return 1;
}

int QcRun::EqaOutcome() {
    const int flags[3] = {serialFlag_, modelFlag_, firmwareFlag_};
    for (int i = 0; i < 3; ++i) {
        if (!flags[i]) continue;
        j_.ErrorCode = kLegacyQcEqaSerialFail + i;
        t_->WriteEQALog(serialFlag_, modelFlag_, firmwareFlag_);
        return 0;
    }
    // A log that cannot be written fails the drive: the EQA record is what this mode is for.
    return t_->WriteEQALog(0, 0, 0);
}

}  // namespace

uint8_t NibbleSpan(uint8_t value) { return static_cast<uint8_t>((value >> 4) - (value & 0x0F)); }

int TY6395Test::QCProcedure() { return QcRun(this).Run(); }

int TY6395Test::ReadPretestParameters(const uint8_t* reply, uint8_t* block512) {
    std::vector<uint8_t> data(kInfoPageBytes);
    if (!ReadStoredInfoPage(this, reply, 9, data.data())) return 0;
    memcpy(block512, data.data() + kStoredParamsAt, kParamBlockBytes);
    return 1;
}

int TY6395Test::QCCheckTrainingWindow(const uint8_t* reply) {
    const uint8_t minimum = NibbleSpan(static_cast<uint8_t>(Job.QCTrainingWindowMin));
    std::vector<uint8_t> data(kInfoPageBytes);
    if (!ReadStoredInfoPage(this, reply, 0x21, data.data())) return 0;
    for (int i = 0; i < kTrainingWindowBytes; ++i)
        if (NibbleSpan(data[kTrainingWindowAt + i]) < minimum) return 0;
    return 1;
}

int TY6395Test::QCCheckI2C() {
    uint8_t block[16] = {0xF0, 0x3E, 0, 0xD0};
    block[11] = 1;
    uint8_t page[512];
    if (!SCSICommandRead(this, block, page, sizeof(page))) return 0;
    for (int e = 0; e < kSmartEntries; ++e) {
        const uint8_t* entry = page + 2 + kSmartEntryBytes * e;
        if (entry[0] == kTemperatureAttribute && entry[5] == 0xFF) return 0;
    }
    return 1;
}

int LegacyQCProcedureStep(TY6395Test* t) { return t->QCProcedure(); }
