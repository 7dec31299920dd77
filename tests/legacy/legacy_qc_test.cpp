// The older engine's QC step on a drive that the engine's own MP run produced on the simulated
// bench: every check's fault injected into the drive's pages or the job, the EQA log and its
// names, and the QC stage of MP runs and of the QC-only job.
#include "legacy/legacy_qc.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "app/plc_link.h"
#include "device/run_globals.h"
#include "legacy/legacy_device_test.h"
#include "legacy/legacy_golden.h"
#include "legacy/legacy_id_table.h"
#include "legacy/legacy_result.h"
#include "platform/file_io.h"
#include "platform/ui_bridge.h"

namespace {

using Bytes = std::vector<uint8_t>;
using Calls = std::vector<std::string>;
using sim::PageChange;

constexpr char kConfig[] = "SSD256_25inch";
constexpr char kSerial[] = "SN0000000000000A4321";
constexpr char kModel[] = "QC MODEL";
constexpr char kVendor[] = "QC VENDOR";
constexpr char kFirmware[] = "FW7";
constexpr char kKeys[] = "LEGACYPARAMFLAG=0\n";
constexpr char kPrefixes[] =
    "[WWNRULE]\nWWNPrefixSerial9=5ABCDEF\nWWNPrefixSerialDigits=5001122\n"
    "WWNPrefixSerialTail=5A0B0C0\n";

// An INI text with lines added at the top of its section (which must exist).
std::string WithKeys(std::string text, const std::string& section, const std::string& lines) {
    const size_t at = text.find(section);
    EXPECT_NE(std::string::npos, at) << section;
    if (at != std::string::npos) text.insert(text.find('\n', at) + 1, lines);
    return text;
}

class LegacyQcTest : public legacytest::LegacyDeviceTest {
protected:
    void SetUp() override {
        LegacyDeviceTest::SetUp();
        CopySampleStation();
        MakeOutputFolders();
        Put("Log file/EQA/.keep", "");
        Put("RAR_UD/Setting.set", kPrefixes);
        // The copy of the configuration that DOWNLOADINI leaves, with the QC's flash ID.
        const std::string copy =
            Put("QcCopy.ini", WithKeys(Read(std::string("Config/") + kConfig + ".ini"), "[TEST]",
                                       "FLASHID0=152\nFLASHID1=60\nFLASHID2=152\nFLASHID3=179\n"));
        strncpy(g_IniPathBuf, copy.c_str(), sizeof(g_IniPathBuf) - 1);
        // The QC reads the form factor's settings from the CID file; the pretest block was
        // built with the same values from the configuration.
        Put(std::string("CID/") + kConfig + ".ini",
            WithKeys(Read(std::string("CID/") + kConfig + ".ini"), "[CID]",
                     "2_5Inch_DRVSetting_1=6\n2_5Inch_DRVSetting_2=7\n"));
        pretest_ = mpsim::MakeLegacyPretestImage();
        mpisp_ = mpsim::MakeLegacyMpispImage();
        isp_ = mpsim::MakeLegacyIspImage(0x24000, 1048576);
        saved_ = g_ListColumnIndex[COL_SERIAL];
        g_ListColumnIndex[COL_SERIAL] = 4;
    }
    void TearDown() override {
        g_IniPathBuf[0] = 0;
        g_ListColumnIndex[COL_SERIAL] = saved_;
        LegacyDeviceTest::TearDown();
    }

    // The job of an MP run of a blank drive: pretest, ID table, CID, ISP download.
    void FillJob(TY6395Job& j) {
        j.PretestBuffer = pretest_.data();
        j.PretestBufferSize = static_cast<int>(pretest_.size());
        j.MPISPImage = mpisp_.data();
        j.MPISPImageSize = static_cast<int>(mpisp_.size());
        j.ISPImage = isp_.data();
        j.ISPImageSize = static_cast<int>(isp_.size());
        strcpy(j.ConfigName, kConfig);
        strcpy(j.SerialNumber, kSerial);
        strcpy(j.ModelName, kModel);
        strcpy(j.VendorSpecific, kVendor);
        strcpy(j.FirmwareVersion, kFirmware);
        j.FormFactor = 1;
        j.DoPretest = j.DoIDTable = j.DoWriteCID = 1;
        j.PortList = &list_;
    }
    // Runs the engine thread to its end; a bounded wait.
    void RunEngine() {
        ASSERT_EQ(1, engine_->Begin());
        for (int i = 0; i < 60000 && !Job().Done; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ASSERT_TRUE(Job().Done) << "the engine did not end within a minute";
    }
    // A drive that the MP run produced, running its ISP; the engine stays open on it with the
    // run's job (QC off) in base_.
    void Produce() {
        Load(kKeys);
        FillJob(Job());
        RunEngine();
        ASSERT_EQ(0, Job().ErrorCode) << LegacyResultText(&Job(), Job().ErrorCode);
        ASSERT_EQ(2, Drive(1)->Stage());
        base_ = Job();
        ASSERT_EQ(1, engine_->ReadIdentifyPage(page_));
    }
    // Runs the QC on the produced drive with the job changed by change and the drive's pages by
    // changes. Returns the procedure's result.
    int Qc(const std::function<void(TY6395Job&)>& change, const std::vector<PageChange>& changes) {
        const DriveHandle handle = Job().DeviceHandle;
        Job() = base_;
        Job().DeviceHandle = handle;
        Drive(1)->ClearPageChanges();
        for (const PageChange& c : changes) Drive(1)->AddPageChange(c);
        if (change) change(Job());
        return engine_->QCProcedure();
    }
    static PageChange Change(PageChange::Page page, uint32_t offset, uint8_t value) {
        PageChange c;
        c.page = page;
        c.offset = offset;
        c.value = value;
        return c;
    }
    static PageChange Flip(PageChange::Page page, uint32_t offset) {
        PageChange c;
        c.page = page;
        c.offset = offset;
        c.flip = 0x01;
        return c;
    }
    // The calls that wrote the serial cell.
    std::vector<std::string> SerialCalls() const {
        std::vector<std::string> out;
        for (const auto& call : list_.Calls())
            if (call.rfind("text 0 4 ", 0) == 0) out.push_back(call);
        return out;
    }

    Bytes pretest_, mpisp_, isp_;
    TY6395Job base_;
    uint8_t page_[512] = {};
    mp::RecordingPortListSink list_;
    int saved_ = 0;
};

// The serial-length probe: a check that fails with DAh once everything before it passed.
void ProbeLength(TY6395Job& j) {
    j.QCCheckSNLength = 1;
    j.QCSNLength = 99;
}

TEST_F(LegacyQcTest, InjectedFaultsEndTheProcedureWithTheirCodes) {
    ASSERT_NO_FATAL_FAILURE(Produce());
    using P = PageChange::Page;
    const auto wwnBytes = [&](TY6395Job& j, int differ) {
        for (int i = 0; i < 8; ++i) j.WWNBytes[i] = page_[216 + (i ^ 1)];
        j.WWNBytes[differ] ^= 0x10;
    };
    struct Case {
        const char* name;
        std::function<void(TY6395Job&)> job;
        std::vector<PageChange> pages;
        int code, sub, item;
    };
    const std::vector<Case> cases = {
        {"MPISP mode", nullptr, {Change(P::kFlashInfo, 4, 1)}, 0xD0, 4, 0},
        {"flash ID", nullptr, {Change(P::kFlashInfo, 51, 0x00)}, 0xD0, 3, 0},
        {"spare blocks",
         [](TY6395Job& j) {
             j.RDTCheckMode = 1;
             j.QCMinSpareBlocks = 100;
         },
         {Change(P::kFlashInfo, 608, 0), Change(P::kFlashInfo, 609, 99)},
         0xE5,
         0,
         0},
        {"training window", [](TY6395Job& j) { j.QCTrainingWindowMin = 0x90; }, {}, 0xDD, 0, 0},
        // A minimum whose low nibble exceeds its high one wraps to F1h.
        {"training window wrap",
         [](TY6395Job& j) { j.QCTrainingWindowMin = 0x0F; },
         {},
         0xDD,
         0,
         0},
        {"I2C",
         [](TY6395Job& j) { j.QCCheckI2C = 1; },
         {Change(P::kSmart, 2 + 12 * 5 + 5, 0xFF)},
         0xE3,
         0,
         0},
        {"model even", nullptr, {Flip(P::kIdTable, 54)}, 0xD0, 0, 3},
        {"model odd", nullptr, {Flip(P::kIdTable, 55)}, 0xD0, 0, 4},
        {"vendor even", nullptr, {Flip(P::kIdTable, 258)}, 0xD0, 0, 5},
        {"vendor odd", nullptr, {Flip(P::kIdTable, 259)}, 0xD0, 0, 6},
        {"vendor past its text", nullptr, {Change(P::kIdTable, 300, 0x20)}, 0xD0, 0, 5},
        {"firmware even", nullptr, {Flip(P::kIdTable, 46)}, 0xD0, 0, 7},
        {"firmware odd", nullptr, {Flip(P::kIdTable, 47)}, 0xD0, 0, 8},
        {"firmware blank-padded", nullptr, {Change(P::kIdTable, 52, 'X')}, 0xD0, 0, 7},
        {"revision text even",
         [](TY6395Job& j) {
             memset(j.FirmwareVersion, 0, sizeof(j.FirmwareVersion));
             strcpy(j.FirmwareRevisionText, kFirmware);
         },
         {Flip(P::kIdTable, 46)},
         0xD0,
         0,
         9},
        {"revision text odd",
         [](TY6395Job& j) {
             memset(j.FirmwareVersion, 0, sizeof(j.FirmwareVersion));
             strcpy(j.FirmwareRevisionText, kFirmware);
         },
         {Flip(P::kIdTable, 47)},
         0xD0,
         0,
         10},
        {"general config 0", nullptr, {Flip(P::kIdTable, 0)}, 0xD0, 0, 11},
        {"general config 1", [](TY6395Job& j) { j.GeneralConfigMode = 1; }, {}, 0xD0, 0, 12},
        {"general config 2", [](TY6395Job& j) { j.GeneralConfigMode = 2; }, {}, 0xD0, 0, 13},
        {"selected model",
         [](TY6395Job& j) {
             j.QCSelectedItemsOnly = 1;
             j.QCCheckSwitch[21] = 1;
         },
         {Flip(P::kIdTable, 55)},
         0xD0,
         0,
         4},
        {"WWN serial 9", [](TY6395Job& j) { j.WWNRuleSerial9 = 1; }, {}, 0xD0, 0, 0x8B},
        {"WWN serial digits", [](TY6395Job& j) { j.WWNRuleSerialDigits = 1; }, {}, 0xD0, 0, 0x58},
        {"WWN date", [](TY6395Job& j) { j.WWNRuleDate = 1; }, {}, 0xD0, 0, 0x58},
        {"WWN serial tail",
         [](TY6395Job& j) {
             j.WWNRuleSerialTail = 1;
             j.SerialLength = 20;
             j.WWNSerialDigits = 4;
         },
         {},
         0xD0,
         0,
         0x77},
        {"WWN text",
         [](TY6395Job& j) {
             j.WWNFromText = 1;
             memcpy(j.IdTableBytes, "123456789ABCDEF0", 16);
         },
         {},
         0xD0,
         0,
         0x0E},
        {"WWN bytes high",
         [&](TY6395Job& j) {
             j.WWNFromBytes = 1;
             wwnBytes(j, 0);
         },
         {},
         0xD0,
         0,
         0x0F},
        {"WWN bytes low",
         [&](TY6395Job& j) {
             j.WWNFromBytes = 1;
             wwnBytes(j, 1);
         },
         {},
         0xD0,
         0,
         0x0E},
        {"WWN 16 bytes",
         [&](TY6395Job& j) {
             j.WWN16FromBytes = 1;
             memset(j.IdTableBytes, 0, 16);
             j.IdTableBytes[12] = static_cast<uint8_t>(page_[216 + 13] ^ 1);
         },
         {},
         0xD0,
         0,
         0x0F},
        {"form factor",
         [](TY6395Job& j) { j.QCCheckFormFactor = 1; },
         {Flip(P::kLegacyInfoPage, 2558 + 85)},
         0xD7,
         0,
         0},
        {"form factor 4 expects 0 and 0",
         [](TY6395Job& j) {
             j.QCCheckFormFactor = 1;
             j.FormFactor = 4;
         },
         {},
         0xD7,
         0,
         0},
        {"interleave",
         [](TY6395Job& j) {
             j.QCCheckMaxInterleave = 1;
             j.QCMaxInterleave = 15;
         },
         {},
         0xD8,
         0,
         0},
        {"spare ratio",
         [](TY6395Job& j) {
             j.QCCheckSpareRatio = 1;
             j.QCSpareRatio = 15;
         },
         {},
         0xD9,
         0,
         0},
        {"serial length", ProbeLength, {}, 0xDA, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(0, Qc(c.job, c.pages));
        EXPECT_EQ(c.code, Job().ErrorCode);
        EXPECT_EQ(c.sub, Job().SubErrorCode);
        EXPECT_EQ(c.item, Job().QCErrorCode);
    }
    // The flash-ID difference leaves its compare file.
    EXPECT_TRUE(mp::FileExists(Home() + "/Log file/CompareFailFlashID.txt"));
    // The MPISP drive fails before the capacity check could change the code.
    EXPECT_EQ(0, Qc(nullptr, {Change(P::kFlashInfo, 4, 1), Change(P::kIdTable, 200, 0)}));
    EXPECT_EQ(4, Job().SubErrorCode);
    // Every run loads the one flash-ID setting of all ports from the configuration copy; without
    // a copy it reads zeros, which no drive matches.
    EXPECT_EQ(Bytes({0x98, 0x3C, 0x98, 0xB3, 0, 0}),
              Bytes(g_QCFlashIdSetting, g_QCFlashIdSetting + 6));
    g_IniPathBuf[0] = 0;
    EXPECT_EQ(0, Qc(nullptr, {}));
    EXPECT_EQ(3, Job().SubErrorCode);
    EXPECT_EQ(Bytes(6, 0), Bytes(g_QCFlashIdSetting, g_QCFlashIdSetting + 6));
}

TEST_F(LegacyQcTest, ChecksThatPassLetTheProcedureGoOn) {
    ASSERT_NO_FATAL_FAILURE(Produce());
    using P = PageChange::Page;
    struct Case {
        const char* name;
        std::function<void(TY6395Job&)> job;
        std::vector<PageChange> pages;
    };
    const std::vector<Case> cases = {
        {"spare blocks at the minimum",
         [](TY6395Job& j) {
             j.RDTCheckMode = 1;
             j.QCMinSpareBlocks = 100;
         },
         {Change(P::kFlashInfo, 608, 0), Change(P::kFlashInfo, 609, 100)}},
        {"spare minimum without the RDT check mode",
         [](TY6395Job& j) { j.QCMinSpareBlocks = 100; },
         {}},
        {"flash ID not checked",
         [](TY6395Job& j) { j.SkipFlashIdCheck = 1; },
         {Change(P::kFlashInfo, 51, 0)}},
        // 23h spans FFh: a byte whose low nibble is above its high one passes a high minimum.
        {"training window that wraps",
         [](TY6395Job& j) { j.QCTrainingWindowMin = 0x91; },
         {Change(P::kLegacyInfoPage, 2304 + 5, 0x23)}},
        {"I2C without a temperature entry",
         [](TY6395Job& j) { j.QCCheckI2C = 1; },
         {Change(P::kSmart, 2 + 12 * 5, 0x00), Change(P::kSmart, 2 + 12 * 5 + 5, 0xFF)}},
        {"no item selected",
         [](TY6395Job& j) { j.QCSelectedItemsOnly = 1; },
         {Flip(P::kIdTable, 54), Flip(P::kIdTable, 258), Flip(P::kIdTable, 0)}},
        {"WWN bytes equal",
         [&](TY6395Job& j) {
             j.WWNFromBytes = 1;
             for (int i = 0; i < 8; ++i) j.WWNBytes[i] = page_[216 + (i ^ 1)];
         },
         {}},
        {"form factor, interleave and spare ratio as built",
         [&](TY6395Job& j) {
             j.QCCheckFormFactor = j.QCCheckMaxInterleave = j.QCCheckSpareRatio = 1;
             const Bytes block = Drive(1)->LegacyPretestBlock();
             j.QCMaxInterleave = block[11] & 15;
             j.QCSpareRatio = block[13] >> 4;
         },
         {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        list_.ClearCalls();
        Qc(
            [&](TY6395Job& j) {
                if (c.job) c.job(j);
                ProbeLength(j);
            },
            c.pages);
        EXPECT_EQ(0xDA, Job().ErrorCode) << "the check before the serial length failed";
        if (std::string(c.name) == "no item selected") {
            for (const auto& call : list_.Calls())
                EXPECT_EQ(std::string::npos, call.find("QC Check ID table"));
        }
    }
}

// A drive that carries the WWN a rule builds passes that rule's check; the date rule takes the
// week of the check itself.
TEST_F(LegacyQcTest, WwnOfEachRulePasses) {
    ASSERT_NO_FATAL_FAILURE(Produce());
    const std::vector<std::function<void(TY6395Job&)>> rules = {
        [](TY6395Job& j) { j.WWNRuleSerial9 = 1; },
        [](TY6395Job& j) { j.WWNRuleSerialDigits = 1; },
        [](TY6395Job& j) { j.WWNRuleDate = 1; },
        [](TY6395Job& j) {
            j.WWNRuleSerialTail = 1;
            j.SerialLength = 20;
            j.WWNSerialDigits = 4;
        },
        [](TY6395Job& j) {
            j.WWNFromText = 1;
            memcpy(j.IdTableBytes, "5123456789ABCDEF", 16);
        },
    };
    for (size_t r = 0; r < rules.size(); ++r) {
        SCOPED_TRACE(r);
        TY6395Job job = base_;
        rules[r](job);
        uint8_t wwn[8];
        ASSERT_EQ(LegacyWwnResult::kBuilt,
                  LegacyBuildWWN(job, LegacyWwnDateNow(), false, false, wwn, nullptr));
        std::vector<PageChange> changes;
        for (int i = 0; i < 8; ++i)
            changes.push_back(Change(PageChange::kIdTable, 216 + i, wwn[i]));
        Qc(
            [&](TY6395Job& j) {
                rules[r](j);
                ProbeLength(j);
            },
            changes);
        EXPECT_EQ(0xDA, Job().ErrorCode) << "item " << Job().QCErrorCode;
    }
}

TEST_F(LegacyQcTest, ReadFailuresGiveTheirSubCodes) {
    ASSERT_NO_FATAL_FAILURE(Produce());
    // The bench refuses every command of one sub-command from the first on.
    const struct {
        const char* sub;
        int subCode;
    } cases[] = {{"3F", 1}, {"20", 2}, {"0A", 5}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sub);
        Load(std::string("LEGACYFAILSUB=") + c.sub + " 1 1000\n" + kKeys, "DIRECT", true);
        EXPECT_EQ(0, Qc(nullptr, {}));
        EXPECT_EQ(0xD0, Job().ErrorCode);
        EXPECT_EQ(c.subCode, Job().SubErrorCode);
    }
}

TEST_F(LegacyQcTest, SerialLengthCountsLeadingBlanksOnly) {
    ASSERT_NO_FATAL_FAILURE(Produce());
    // "  AB" and blanks: four characters.
    std::vector<PageChange> serial;
    const char text[21] = "  AB                ";
    for (int k = 0; k < 20; ++k)
        serial.push_back(Change(PageChange::kIdTable, 20 + (k ^ 1), static_cast<uint8_t>(text[k])));
    for (int length : {2, 3, 4, 20}) {
        SCOPED_TRACE(length);
        Qc(
            [&](TY6395Job& j) {
                j.QCCheckSNLength = 1;
                j.QCSNLength = length;
            },
            serial);
        EXPECT_EQ(length != 4, Job().ErrorCode == 0xDA);
    }
}

TEST_F(LegacyQcTest, IdentifyOnlyComparesAllButSerialIntegrityAndRuleWwn) {
    ASSERT_NO_FATAL_FAILURE(Produce());
    using P = PageChange::Page;
    const auto expect = [&](TY6395Job& j) {
        j.QCIdentifyOnly = 1;
        memcpy(j.ExpectedIdentifyPage, page_, 512);
        j.ExpectedIdentifyPage[510] ^= 0x01;  // the integrity word
        j.ExpectedIdentifyPage[511] ^= 0x01;
    };
    // The drive reports another serial number than the job's: SN...A4321 becomes SN...B4321.
    const PageChange driveSerial = Change(P::kIdTable, 20 + (15 ^ 1), 'B');
    const std::string shown = "text 0 4 SN0000000000000B4321";
    const auto shows = [&] {
        const Calls calls = SerialCalls();
        return std::find(calls.begin(), calls.end(), shown) != calls.end();
    };
    list_.ClearCalls();
    EXPECT_EQ(1, Qc(expect, {driveSerial}));
    EXPECT_EQ(0xDC, Job().ErrorCode) << "the caller clears the code of a pass";
    EXPECT_TRUE(shows()) << "a pass shows the drive's serial number";

    // With a WWN rule the WWN is not compared; without one it is.
    const auto wwn = [&](int rule) {
        return [&, rule](TY6395Job& j) {
            expect(j);
            j.ExpectedIdentifyPage[219] ^= 0x01;
            j.WWNRuleDate = rule;
        };
    };
    EXPECT_EQ(1, Qc(wwn(1), {}));
    EXPECT_EQ(0, Qc(wwn(0), {}));
    EXPECT_EQ(0xDC, Job().ErrorCode);
    // Any other byte.
    list_.ClearCalls();
    EXPECT_EQ(0, Qc(expect, {driveSerial, Flip(P::kIdTable, 100)}));
    EXPECT_EQ(0xDC, Job().ErrorCode);
    EXPECT_FALSE(shows());
    // The training window runs before it.
    EXPECT_EQ(1, Qc(
                     [&](TY6395Job& j) {
                         expect(j);
                         j.QCTrainingWindowMin = 0x91;
                     },
                     {}));
}

// The drive the MP run produced passes the QC stage of every run that has one: the QC-only job,
// an MP run with DoQC and one with DoQCAfterMP, which writes the drive's EQA log.
TEST_F(LegacyQcTest, DriveFromTheMpRunPassesEveryQcStage) {
    ASSERT_NO_FATAL_FAILURE(Produce());
    const std::string eqa = std::string("Log file/EQA/") + kSerial + "_EQA.log";

    // The QC-only job on a fresh engine object.
    TY6395Job job = base_;
    Load(kKeys, "DIRECT", true);
    const DriveHandle handle = Job().DeviceHandle;
    Job() = job;
    Job().DeviceHandle = handle;
    Job().Done = 0;
    Job().QCOnlyJob = 1;
    ASSERT_NO_FATAL_FAILURE(RunEngine());
    EXPECT_EQ(0, Job().ErrorCode) << LegacyResultText(&Job(), Job().ErrorCode);
    EXPECT_EQ(0xB3, g_PortErrorCode[0]);
    EXPECT_EQ("QC Pass!", list_.GetCellText(0, g_ListColumnIndex[COL_STATUS]));
    EXPECT_FALSE(mp::FileExists(Home() + "/" + eqa)) << "no EQA log outside the EQA mode";

    for (int afterMp : {0, 1}) {
        SCOPED_TRACE(afterMp ? "DoQCAfterMP" : "DoQC");
        Load(kKeys);
        FillJob(Job());
        (afterMp ? Job().DoQCAfterMP : Job().DoQC) = 1;
        ASSERT_NO_FATAL_FAILURE(RunEngine());
        EXPECT_EQ(0, Job().ErrorCode) << LegacyResultText(&Job(), Job().ErrorCode);
        EXPECT_EQ(0xF0, g_PortErrorCode[0]);
    }
    EXPECT_EQ(mp::ToTextMode(LegacyEqaLogText(0, 0, 0)), Read(eqa));
}

TEST_F(LegacyQcTest, EqaModeRecordsEveryMismatchAndReportsTheFirst) {
    ASSERT_NO_FATAL_FAILURE(Produce());
    using P = PageChange::Page;
    const std::string eqa = std::string("Log file/EQA/") + kSerial + "_EQA.log";
    // The drive's serial number and model name both differ from the job's (the IDENTIFY item
    // checks, which would stop at the model first, run only the selected items: none).
    const auto eqaMode = [](TY6395Job& j) {
        j.DoQCAfterMP = 1;
        j.QCSelectedItemsOnly = 1;
    };
    EXPECT_EQ(0, Qc(eqaMode, {Flip(P::kIdTable, 25), Flip(P::kIdTable, 61)}));
    EXPECT_EQ(0xE0, Job().ErrorCode);
    EXPECT_TRUE(Read(eqa) == mp::ToTextMode(LegacyEqaLogText(1, 1, 0))) << "both lines read Fail!";
    // Only the model: E1h, in the next numbered log.
    EXPECT_EQ(0, Qc(eqaMode, {Flip(P::kIdTable, 61)}));
    EXPECT_EQ(0xE1, Job().ErrorCode);
    EXPECT_TRUE(Read(std::string("Log file/EQA/") + kSerial + "_EQA_1.log") ==
                mp::ToTextMode(LegacyEqaLogText(0, 1, 0)));
    // A kept ID table is not compared.
    Qc(
        [](TY6395Job& j) {
            j.DoQCAfterMP = 1;
            j.KeepIDTable = 1;
        },
        {Flip(P::kIdTable, 25)});
    EXPECT_NE(0xE0, Job().ErrorCode);
    // A log that cannot be written fails the drive, on the pass path too.
    std::filesystem::remove_all(Home() + "/Log file/EQA");
    EXPECT_EQ(0, Qc([](TY6395Job& j) { j.DoQCAfterMP = 1; }, {}));
    EXPECT_EQ(0x77, Job().ErrorCode);
    EXPECT_EQ(0, Qc([](TY6395Job& j) { j.DoQCAfterMP = 1; }, {Flip(P::kIdTable, 25)}));
    EXPECT_EQ(0x77, Job().ErrorCode);
}

TEST_F(LegacyQcTest, SettingsComeFromTheDownloadedConfigurationOnly) {
    // An empty path reads no file: every setting is 0.
    LegacyQcSettings none;
    none.interleaveWay = 9;
    LegacyQcLoadSettings("", &none);
    EXPECT_EQ(0, none.flashId[0]);
    EXPECT_EQ(0, none.interleaveWay);
    Put("C.ini",
        "[TEST]\nFLASHID0=408\nInterleaveWay=4\nDRAMVENDOR=5\nDUALDRAM=1\n[CID]\n"
        "SLCREGIONCAPACITY=7\nADJUSTTRANNINGFAILBYPASS=1\n");
    LegacyQcSettings s;
    LegacyQcLoadSettings(Home() + "/C.ini", &s);
    EXPECT_EQ(0x98, s.flashId[0]) << "the low byte of the setting";
    EXPECT_EQ(4, s.interleaveWay);
    EXPECT_EQ(0, s.dramVendor) << "vendors 5 and 6 count as 0";
    EXPECT_EQ(1, s.dualDram);
    EXPECT_EQ(7, s.slcRegionCapacity);
    EXPECT_EQ(1, s.adjustTrainingFailBypass);
}

TEST(LegacyQcNibbleSpan, HighMinusLowModulo256) {
    EXPECT_EQ(0xFD, NibbleSpan(0x25));
    EXPECT_EQ(0x08, NibbleSpan(0xA2));
    EXPECT_EQ(0x00, NibbleSpan(0x77));
    EXPECT_EQ(0xF1, NibbleSpan(0x0F));
}

// The EQA log on its own: names, content, unsafe serials.
class LegacyEqaLogTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        Put("Log file/EQA/.keep", "");
        strcpy(t_.Job.SerialNumber, "S1");
    }
    TY6395Test t_;
};

TEST_F(LegacyEqaLogTest, NamesNeverOverwriteWhileANumberIsFree) {
    for (int i = 0; i < 3; ++i) ASSERT_EQ(1, t_.WriteEQALog(0, 0, 0));
    for (const char* name : {"S1_EQA.log", "S1_EQA_1.log", "S1_EQA_2.log"})
        EXPECT_TRUE(mp::FileExists(Home() + "/Log file/EQA/" + name)) << name;
    EXPECT_FALSE(mp::FileExists(Home() + "/Log file/EQA/S1_EQA_3.log"));

    for (int n = 3; n <= 99; ++n) Put("Log file/EQA/S1_EQA_" + std::to_string(n) + ".log", "old");
    ASSERT_EQ(1, t_.WriteEQALog(1, 0, 0));
    EXPECT_EQ(2054u, Read("Log file/EQA/S1_EQA_99.log").size()) << "the 99th is written again";
    EXPECT_FALSE(mp::FileExists(Home() + "/Log file/EQA/S1_EQA_100.log"));
}

TEST_F(LegacyEqaLogTest, FileEqualsItsGoldenBytes) {
    ASSERT_EQ(1, t_.WriteEQALog(1, 1, 0));
    const std::string file = Read("Log file/EQA/S1_EQA.log");
    EXPECT_EQ(2054u, file.size());
    legacytest::ExpectGolden("eqa_log_serial_model_fail.txt", file);
}

TEST_F(LegacyEqaLogTest, SerialThatCannotNameAFileWritesNothing) {
    for (const char* serial : {"../S1", "a/b", ""}) {
        SCOPED_TRACE(serial);
        memset(t_.Job.SerialNumber, 0, sizeof(t_.Job.SerialNumber));
        strcpy(t_.Job.SerialNumber, serial);
        t_.Job.ErrorCode = 0xE0;
        EXPECT_EQ(0, t_.WriteEQALog(1, 0, 0));
        EXPECT_EQ(0x77, t_.Job.ErrorCode);
    }
    EXPECT_FALSE(mp::FileExists(Home() + "/Log file/S1_EQA.log"));
    EXPECT_FALSE(mp::FileExists(Home() + "/Log file/EQA/S1_EQA.log"));
}

TEST_F(LegacyEqaLogTest, MissingFolderFailsWith77) {
    std::filesystem::remove_all(Home() + "/Log file/EQA");
    EXPECT_EQ(0, t_.WriteEQALog(0, 0, 0));
    EXPECT_EQ(0x77, t_.Job.ErrorCode);
}

}  // namespace
