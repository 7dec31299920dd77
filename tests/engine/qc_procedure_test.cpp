// The QC procedure on simulated drives: a drive produced from a configuration passes QC in the
// production run and in a QC-only run against the same configuration, and every item the QC
// checks, changed on the drive, fails with its own sub code (and option number and name for
// the CID options). The position rules, the capacity tables and the read failures are tested
// on a bench drive that already runs its ISP.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "app/run_settings.h"
#include "config/config_file.h"
#include "config/config_switches.h"
#include "config/image_patch.h"
#include "device/drive_handle.h"
#include "device/drive_probe.h"
#include "device/storage_backend.h"
#include "device/switch_block.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "platform/ui_bridge.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"
#include "support/stage_images.h"

namespace {

using sim::PageChange;

constexpr const char* kSerial = "AA000000000000000001";  // SNLEN 10: 20 characters
constexpr uint32_t kOption = 384;                        // option block in the CID page

class QcTest : public mptest::BenchTest {
protected:
    void TearDown() override {
        engines_.clear();
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    std::string Config() { return Home() + "/Config/SSD256_25inch.ini"; }
    void SetKey(const char* section, const char* key, const char* value) {
        WritePrivateProfileString(section, key, value, Config().c_str());
    }
    // The sample 256 GB configuration with every QC check on and the options that the switches
    // below make the QC compare; WWN, TCG and a negative temperature offset set.
    void WriteQcConfiguration() {
        CopySampleStation();
        for (int* sw :
             {&g_ShowSataSignalAdjustment, &g_ShowThermalStage, &g_ShowTMP10X, &g_ShowNandPECycle,
              &g_ShowIgnoreEraseFailStatus, &g_ShowOutputDriveStrength})
            *sw = 1;
        const char* test[][2] = {{"QC", "1"}, {"COPYCOMPARE", "0"}, {"IgnoreEraseFailStatus", "1"}};
        for (const auto& kv : test) SetKey("TEST", kv[0], kv[1]);
        const char* cid[][2] = {
            {"WWN", "1"},
            {"WWNStr", "5000C50012345678"},
            {"AES", "1"},
            {"TCG", "1"},
            {"IEEE1667", "1"},
            {"PSID", "PSID0123456789ABCDEFGHIJKLMNOPQR"},
            {"MSID", "MSID01"},
            {"AdjustTemperatureValue", "-5"},
            {"EarlyRetirePE", "3000"},
            {"TMP102", "1"},
            {"TMP10XADDR", "144"},
            {"ODS_VALUE", "5"},
            {"NandPECycle", "3000"},
            {"SataRxEqualizer", "3"},
            {"IgnoreEraseFailStatus", "1"},
            {"SataTxPreEmphasisGen1", "20"},
            {"ThermalThrottlingStage3", "110"},
        };
        for (const auto& kv : cid) SetKey("CID", kv[0], kv[1]);
        const char* qc[] = {
            "CheckModelName", "CheckVendorSpecific", "CheckSN",       "CheckFWVer",
            "CheckCID",       "CheckDramSetting",    "CheckDiskSize", "CheckFormFactor"};
        for (const char* key : qc) SetKey("QC", key, "1");
        SetKey("QC", "CheckIDTable", "0");
    }
    // The images of that configuration, composed and patched as a run prepares them.
    void ComposeImages() {
        ImagePatcher patcher;
        patcher.sw = CurrentConfigSwitches();
        // Images as the convert path builds them (ENABLECONVERTUFDINFO), for a drive that
        // arrives already converted: the run itself does not call the conversion library.
        if (convertedImages_) patcher.sw.ENABLECONVERTUFDINFO = 1;
        LoadConfigValues(Config(), patcher.sw, 20, &patcher.cfg);
        patcher.cfg.ODS_VALUE = 5;  // what the page derives from its drive-strength choice
        patcher.flash.bytes[64] = 0x98;
        snprintf(patcher.serial, sizeof patcher.serial, "%s", kSerial);
        ASSERT_TRUE(mptest::ComposePatchedImages(Home(), &patcher, &images_));
    }
    // An engine on bench drive 1 with the images and the QC record the run control reads.
    TYXTest* Engine(const QcSettings& qc) {
        auto e = std::make_unique<TYXTest>();
        PortTestSetting s;
        s.drive = OpenDriveById(static_cast<uint8_t>(bench_->NumberOfDrive(1)));
        EXPECT_NE(s.drive, kInvalidDriveHandle);
        images_.UseIn(&s);
        s.pretestOn = s.checkRdtOn = s.copyCompareOn = 0;
        s.skipCEBalance = 1;
        s.qcSettings = qc;
        e->SetTestSetting(s, 1);
        e->transportType = QueryTransportType(s.drive);
        const uint8_t benchFlash[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};
        std::memcpy(e->selectedFlashId, benchFlash, 6);
        e->portList = &sink_;
        ResetTestResult(e.get());
        engines_.push_back(std::unique_ptr<TYXTest, Closer>(e.release()));
        return engines_.back().get();
    }
    QcSettings ReadQc() {
        QcSettings qc;
        EXPECT_EQ(1, ReadQcSettings(Config(), &qc, &qc.cid, &qc.dram));
        std::memcpy(qc.serialNumber, kSerial, 20);
        return qc;
    }
    // Runs the engine's thread and waits for its end.
    void Run(TYXTest* e) {
        e->Begin();
        ASSERT_TRUE(mptest::WaitDone(*e));
    }
    // A drive produced from the QC configuration (changed by adjust), found again by a new scan.
    void ProduceDrive(const std::function<void()>& adjust = {}) {
        LoadBench("[DRIVE1]\r\nATTACH=DIRECT\r\nSTAGE=ROM\r\nCAPACITY=1000215216\r\n");
        WriteQcConfiguration();
        if (adjust) adjust();
        ComposeImages();
        TYXTest* e = Engine(ReadQc());
        Run(e);
        ASSERT_EQ(e->stepCode, STEP_PASS) << Status();
        EXPECT_EQ(e->report.stepStates[STATE_QC], STAGE_PASSED);
        engines_.clear();
        ReloadBench();
    }
    std::string Status() { return sink_.CellAt(0, COL_STATUS).text; }

    struct Closer {
        void operator()(TYXTest* e) const {
            if (e->thread.joinable()) e->thread.join();
            if (e->setting.drive != kInvalidDriveHandle) CloseDriveHandle(e->setting.drive);
            delete e;
        }
    };
    mptest::StageImages images_;
    bool convertedImages_ = false;
    mp::RecordingPortListSink sink_{16, 10};
    std::vector<std::unique_ptr<TYXTest, Closer>> engines_;
};

PageChange Change(PageChange::Page page, uint32_t offset, uint8_t flip) {
    PageChange c;
    c.page = page;
    c.offset = offset;
    c.flip = flip;
    return c;
}

TEST_F(QcTest, ProducedDrivePassesQcAndEveryChangedItemFailsWithItsCode) {
    // The switches under which the gated options are written and compared.
    for (int* sw : {&g_ShowSetPeakTemp, &g_ShowDisableSmartC7Option, &g_ShowSmartC7Always0Option,
                    &g_ShowSSCRange, &g_ShowSmartOption})
        *sw = 1;
    ProduceDrive();
    const QcSettings qc = ReadQc();
    TYXTest* e = Engine(qc);
    e->qcOnly = 1;
    Run(e);
    ASSERT_EQ(e->stepCode, STEP_PASS) << Status();
    EXPECT_EQ(Status(), "QC Pass!  Firmware: S0410A0 ");

    const auto kId = PageChange::kIdTable, kCid = PageChange::kCidBlock,
               kParam = PageChange::kParameter, kMp = PageChange::kMpParameter;
    struct Case {
        std::vector<PageChange> changes;
        int sub;
        int option;  // sub code 53: the option number; its name must show in the result
        const char* name;
    };
    const Case cases[] = {
        // ID table: model (a letter after its end too), vendor text, serial, firmware, WWN,
        // disk type, serial length (a blank inside), capacity.
        {{Change(kId, 54, 0x01)}, SUB_MODEL_MISMATCH, 0, ""},
        {{Change(kId, 69, 'X' ^ ' ')}, SUB_MODEL_MISMATCH, 0, ""},
        {{Change(kId, 259, 0x01)}, SUB_VENDOR_SPECIFIC_MISMATCH, 0, ""},
        {{Change(kId, 21, 0x03)}, SUB_SN_MISMATCH, 0, ""},
        {{Change(kId, 47, 0x01)}, SUB_FW_VERSION_MISMATCH, 0, ""},
        {{Change(kId, 217, 0x01)}, SUB_WWN_MISMATCH, 0, ""},
        {{Change(kId, 0, 0x02)}, SUB_DISK_TYPE_MISMATCH, 0, ""},
        {{Change(kId, 30, '0' ^ ' ')}, SUB_SN_LENGTH_MISMATCH, 0, ""},
        {{Change(kId, 200, 0x01)}, SUB_DISK_SIZE_MISMATCH, 0, ""},
        // DRAM settings of the parameter page and the MP parameter page; form factor.
        {{Change(kParam, 12, 0x01)}, SUB_DRAM_SIZE_MISMATCH, 0, ""},
        {{Change(kParam, 12, 0x08)}, SUB_DUAL_DRAM_MISMATCH, 0, ""},
        {{Change(kParam, 12, 0x10)}, SUB_DRAM_VENDOR_MISMATCH, 0, ""},
        {{Change(kParam, 12, 0x80)}, SUB_DRAM_CLOCK_MISMATCH, 0, ""},
        {{Change(kMp, 2671, 0x01)}, SUB_DRAM_ECC_MISMATCH, 0, ""},
        {{Change(kMp, 2644, 0x01)}, SUB_FORM_FACTOR_MISMATCH, 0, ""},
        // The TCG identities in the CID page.
        {{Change(kCid, 53, 0x01)}, SUB_PSID_MISMATCH, 0, ""},
        {{Change(kCid, 101 + 10, 0x01)}, SUB_MSID_MISMATCH, 0, ""},
        // CID options, in the order of the checks.
        {{Change(kCid, kOption + 0, 0x04)}, 53, 3, "Program Fail Handle"},
        {{Change(kCid, kOption + 0, 0x10)}, 53, 4, "Enable Early Move and Retire"},
        {{Change(kCid, kOption + 1, 0x04)}, 53, 10, "Return UNC"},
        {{Change(kCid, kOption + 1, 0x08)}, 53, 11, "Standby Mode"},
        {{Change(kCid, kOption + 1, 0x10)}, 53, 12, "DIPM"},
        {{Change(kCid, kOption + 1, 0x20)}, 53, 13, "HIPM"},
        {{Change(kCid, kOption + 1, 0x40)}, 53, 14, "Partial to Slumber"},
        {{Change(kCid, kOption + 2, 0x01)}, 53, 17, "Output UART"},
        {{Change(kCid, kOption + 2, 0x04)}, 53, 18, "Max SATA Speed"},
        {{Change(kCid, kOption + 2, 0x80)}, 53, 24, "Ignore Erase Fail Status"},
        {{Change(kCid, kOption + 7, 0x10)}, 53, 57, "ATA Write Cache"},
        {{Change(kCid, kOption + 13, 0x01)}, 53, 84, "Thermal Throttling Stage1"},
        {{Change(kCid, kOption + 14, 0x01)}, 53, 85, "Thermal Throttling Stage2"},
        {{Change(kCid, kOption + 39, 0x01)}, 53, 220, "Thermal Throttling Stage3"},
        {{Change(kCid, kOption + 17, 0x01)}, 53, 87, "Nand PE Cycle"},
        {{Change(kCid, kOption + 35, 0x40)}, 53, 98, "Pyrite"},
        {{Change(kCid, kOption + 35, 0x80)}, 53, 99, "Opalite"},
        {{Change(kCid, kOption + 36, 0x08)}, 53, 103, "AES"},
        {{Change(kCid, kOption + 36, 0x10)}, 53, 104, "Opal"},
        {{Change(kCid, kOption + 36, 0x20)}, 53, 105, "eDrive"},
        {{Change(kCid, kOption + 36, 0x40)}, 53, 106, "Enable Belvortex Security"},
        {{Change(kCid, kOption + 36, 0x80)}, 53, 107, "Enable SMART"},
        {{Change(kCid, kOption + 38, 0x80)}, 53, 115, "HW Write Protect"},
        {{Change(kCid, kOption + 40, 0x01)}, 53, 116, "Output Drive Strength"},
        {{Change(kCid, kOption + 42, 0x01)}, 53, 117, "Early Move Threshold"},
        {{Change(kCid, kOption + 43, 0x01)}, 53, 118, "Early Retire Threshold"},
        {{Change(kCid, kOption + 42, 0x01), Change(kCid, kOption + 43, 0x01)},
         53,
         118,
         "Early Retire Threshold"},
        {{Change(kCid, kOption + 74, 0x01)}, 53, 138, "Fix Device Temperature"},
        {{Change(kCid, kOption + 74, 0x10)}, 53, 142, "Set Peak Temperature"},
        {{Change(kCid, kOption + 74, 0x20)}, 53, 143, "Disable Smart C7"},
        {{Change(kCid, kOption + 74, 0x40)}, 53, 144, "Smart C7 Be 0"},
        {{Change(kCid, kOption + 109, 0x04)}, 53, 145, "Flash Interface Speed"},
        {{Change(kCid, kOption + 76, 0x08)}, 53, 150, "SCT"},
        {{Change(kCid, kOption + 76, 0x10)}, 53, 151, "PHY Event"},
        {{Change(kCid, kOption + 76, 0x40)}, 53, 153, "WWN/WWN16"},
        {{Change(kCid, kOption + 77, 0x01)}, 53, 155, "Support DEVSLP"},
        {{Change(kCid, kOption + 77, 0x02)}, 53, 156, "Disable Smart Temperature"},
        {{Change(kCid, kOption + 77, 0x04)}, 53, 157, "Toggle DASP"},
        {{Change(kCid, kOption + 77, 0x08)}, 53, 158, "Disable SSC"},
        {{Change(kCid, kOption + 77, 0x40)}, 53, 161, "Flush Dram as SPOR"},
        {{Change(kCid, kOption + 77, 0x80)}, 53, 162, "DEVSLP without Slumber"},
        {{Change(kCid, kOption + 78, 0x01)}, 53, 163, "Read Retry Iteration"},
        {{Change(kCid, kOption + 79, 0x01)}, 53, 164, "Smart Vendor ID"},
        {{Change(kCid, kOption + 80, 0x01)}, 53, 165, "SATA TX Pre-emphasis GEN1"},
        {{Change(kCid, kOption + 82, 0x01)}, 53, 167, "SATA TX Pre-emphasis GEN3"},
        {{Change(kCid, kOption + 85, 0x01)}, 53, 170, "SATA TX Amplitude GEN3"},
        {{Change(kCid, kOption + 94, 0x01)}, 53, 178, "Early Retire PE"},
        {{Change(kCid, kOption + 95, 0x01)}, 53, 179, "SATA PHY RX EQ"},
        {{Change(kCid, kOption + 96, 0x04)}, 53, 182, "TMP102 Addr90"},
        {{Change(kCid, kOption + 97, 0x01)}, 53, 183, "TMP10X Addr"},
        {{Change(kCid, kOption + 99, 0x04)}, 53, 192, "Enable ODT and Diff. Clock"},
        {{Change(kCid, kOption + 99, 0x10)}, 53, 193, "Force IM Set Feature"},
        {{Change(kCid, kOption + 99, 0x40)}, 53, 197, "Enable LED Low Active"},
        {{Change(kCid, kOption + 106, 0x80)}, 53, 204, "Adjust Temperature +/-"},
        {{Change(kCid, kOption + 106, 0x01)}, 53, 205, "Adjust Temperature Value"},
        {{Change(kCid, kOption + 108, 0x01)}, 53, 208, "SSC Range"},
        {{Change(kCid, kOption + 110, 0x01)}, 53, 210, "Extend Erase Interval"},
        {{Change(kCid, kOption + 111, 0x01)}, 53, 211, "Smart 0x5 Disable Mark Bad Count"},
        {{Change(kCid, kOption + 111, 0x02)}, 53, 212, "Smart 0xC4 Reallocation Event Count"},
        {{Change(kCid, kOption + 111, 0x04)}, 53, 213, "Smart 0xC3 Hardware ECC Recovered"},
        {{Change(kCid, kOption + 111, 0x80)}, 53, 218, "Enable Thermal Throttling"},
    };
    for (const Case& c : cases) {
        const std::string what =
            std::to_string(c.changes[0].page) + "@" + std::to_string(c.changes[0].offset);
        for (const PageChange& change : c.changes) Drive(1)->AddPageChange(change);
        TYXTest* q = Engine(qc);
        q->qcOnly = 1;
        Run(q);
        Drive(1)->ClearPageChanges();
        EXPECT_EQ(q->stepCode, STEP_QC) << what;
        EXPECT_EQ(q->subCode, c.sub) << what << " " << Status();
        if (c.sub == SUB_CID_MISMATCH) {
            EXPECT_EQ(q->errorClass, c.option) << what;
            char line[96];
            snprintf(line, sizeof line, "QC Fail(80)/(35-%.2X) CID Mismatch<%s>", c.option, c.name);
            EXPECT_EQ(Status(), line);
        } else {
            EXPECT_EQ(q->errorClass, 0) << what;
        }
    }
}

TEST_F(QcTest, QcToolModeAlsoChecksTheIspVersionAndPretestOption) {
    ProduceDrive();
    QcSettings qc = ReadQc();
    qc.checkSN = 1;
    const struct {
        PageChange change;
        int sub;
    } cases[] = {
        {Change(PageChange::kIdTable, 0, 0), 0},      // unchanged: passes
        {Change(PageChange::kIdTable, 21, 0x03), 0},  // the serial is not compared here,
        {Change(PageChange::kIdTable, 30, '0' ^ ' '), SUB_SN_LENGTH_MISMATCH},  // but counted
        {Change(PageChange::kCidBlock, 9, 0x01), SUB_ISP_VERSION_MISMATCH},
        {Change(PageChange::kMpParameter, 2642, 0x01), SUB_PRETEST_OPTION_MISMATCH},
    };
    for (const auto& c : cases) {
        if (c.change.flip) Drive(1)->AddPageChange(c.change);
        TYXTest* e = Engine(qc);
        e->qcToolMode = 1;
        EXPECT_EQ(QCProcedure(e), c.sub == 0 ? 1 : 0) << c.change.offset;
        EXPECT_EQ(e->subCode, c.sub) << c.change.offset;
        Drive(1)->ClearPageChanges();
    }
}

// Settings whose image and QC sides once disagreed: a drive produced with each passes the QC of
// its run and a QC-only run (in QC-tool mode for the converted drive), and a changed drive still
// fails.
TEST_F(QcTest, DrivesOfEveryVariantPassTheirQc) {
    struct Variant {
        const char* name;
        std::function<void()> adjust;
        PageChange fault;  // a change the QC must still catch
        int sub;
        bool qcTool;
    };
    const auto kCid = PageChange::kCidBlock, kMp = PageChange::kMpParameter,
               kId = PageChange::kIdTable;
    const Variant variants[] = {
        {"DisableSSC", [this] { SetKey("CID", "DisableSSC", "1"); },
         Change(kCid, kOption + 77, 0x08), SUB_CID_MISMATCH, false},
        {"Stage3 default",
         [this] {
             SetKey("CID", "ThermalThrottlingStage3", nullptr);
             SetKey("CID", "EnThermalThrottling", "1");
         },
         Change(kCid, kOption + 39, 0x01), SUB_CID_MISMATCH, false},
        {"QTE capacity",
         [this] {
             g_ENQTESSDCAPA = 1;
             SetKey("TEST", "CAPACITYTYPE", "4");
             SetKey("TEST", "DISKSIZE", "3");  // 100 GB
         },
         Change(kId, 200, 0x01), SUB_DISK_SIZE_MISMATCH, false},
        {"QTE 32 GB entry",
         [this] {
             g_ENQTESSDCAPA = 1;
             SetKey("TEST", "CAPACITYTYPE", "4");
             SetKey("TEST", "DISKSIZE", "0");
         },
         Change(kId, 200, 0x01), SUB_DISK_SIZE_MISMATCH, false},
        {"converted drive, QC tool",
         [this] { convertedImages_ = true; },  // PRETEST_OPTION 0: the byte is 81h
         Change(kMp, 2642, 0x01), SUB_PRETEST_OPTION_MISMATCH, true},
    };
    for (const Variant& v : variants) {
        SCOPED_TRACE(v.name);
        ResetSwitchBlock();
        convertedImages_ = false;
        // A blank drive for each variant: drop the bench and what it kept of the last one.
        InstallBench(nullptr);
        bench_.reset();
        std::filesystem::remove_all(Home() + "/bench/bench.ini.state");
        ProduceDrive(v.adjust);
        const QcSettings qc = ReadQc();
        for (bool fault : {false, true}) {
            if (fault) Drive(1)->AddPageChange(v.fault);
            TYXTest* e = Engine(qc);
            e->qcOnly = 1;
            e->qcToolMode = v.qcTool;
            Run(e);
            Drive(1)->ClearPageChanges();
            EXPECT_EQ(e->stepCode, fault ? STEP_QC : STEP_PASS) << Status();
            EXPECT_EQ(e->subCode, fault ? v.sub : 0) << Status();
        }
        engines_.clear();
    }
}

// The [CID] keys a switch gates: a drive produced with the key on passes a QC-only run under the
// same switches, whether the switch is off (the key counts on neither side) or on (written and
// compared); with the switch on a changed bit still fails with the key's option number.
TEST_F(QcTest, GatedCidKeysPassTheirQcWithTheirSwitchOffAndOn) {
    struct Gated {
        const char* key;
        const char* value;
        std::vector<int*> switches;  // on together in the "on" case
        int option;
        uint32_t byte;
        uint8_t bit;
    };
    const Gated keys[] = {
        {"SetPeakTemp", "1", {&g_ShowSetPeakTemp}, 142, 74, 0x10},
        {"DisableSmartC7", "1", {&g_ShowDisableSmartC7Option}, 143, 74, 0x20},
        {"SmartC7Be0", "1", {&g_ShowSmartC7Always0Option}, 144, 74, 0x40},
        {"SSCRange", "5", {&g_ShowSSCRange}, 208, 108, 0x01},
        {"Smart5Be0", "1", {&g_MarwickLog}, 211, 111, 0x01},
        {"SmartC4Be0", "1", {&g_MarwickLog}, 212, 111, 0x02},
        {"SmartC3Be0", "1", {&g_MarwickLog}, 213, 111, 0x04},
        // The SMART dialog's switch: Smart5Be0 is always written as 0, so 0 is what passes.
        {"Smart5Be0", "1", {&g_ShowSmartOption}, 211, 111, 0x01},
        {"SmartC3Be0", "1", {&g_ShowSmartOption}, 213, 111, 0x04},
    };
    for (const Gated& k : keys) {
        for (bool on : {false, true}) {
            SCOPED_TRACE(std::string(k.key) + (on ? " switch on" : " switch off"));
            InstallBench(nullptr);
            bench_.reset();
            std::filesystem::remove_all(Home() + "/bench/bench.ini.state");
            const auto adjust = [&] {
                SetKey("CID", k.key, k.value);
                for (int* sw : k.switches) *sw = on ? 1 : 0;
            };
            ProduceDrive(adjust);
            const QcSettings qc = ReadQc();
            for (bool fault : {false, true}) {
                if (fault && !on) continue;  // with the switch off the bit is not compared
                if (fault)
                    Drive(1)->AddPageChange(Change(PageChange::kCidBlock, kOption + k.byte, k.bit));
                TYXTest* e = Engine(qc);
                e->qcOnly = 1;
                Run(e);
                Drive(1)->ClearPageChanges();
                EXPECT_EQ(e->stepCode, fault ? STEP_QC : STEP_PASS) << Status();
                EXPECT_EQ(e->errorClass, fault ? k.option : 0) << Status();
            }
            engines_.clear();
            ResetSwitchBlock();
        }
    }
}

// A bench drive that runs its ISP with the bench's identity; nothing was downloaded.
class QcRulesTest : public QcTest {
protected:
    void SetUp() override {
        QcTest::SetUp();
        LoadBench(
            "[DRIVE1]\r\nATTACH=DIRECT\r\nSTAGE=ISP\r\nMODEL=SSD\r\nFIRMWARE=V1.0\r\n"
            "SERIAL=AB12 5678\r\nIDCAPACITY=1953525168\r\n");
    }
    // Only the named checks; the disk type is not compared.
    QcSettings Checks() {
        QcSettings qc;
        qc.diskType = 9;
        qc.snLength = 4;
        return qc;
    }
    int Qc(const QcSettings& qc, TYXTest** out = nullptr) {
        TYXTest* e = Engine(qc);
        if (out) *out = e;
        return QCProcedure(e) ? 0 : e->subCode;
    }
};

TEST_F(QcRulesTest, TextPositionRules) {
    struct Case {
        const char* model;   // MODELSTRING, zero-padded
        const char* fw;      // FIRMWAREVERSION: 8 bytes
        const char* serial;  // expected serial, zero-padded
        int sub;
    } cases[] = {
        {"SSD", "V1.0\0\0\0\0", "AB12 5678", 0},
        {"SSDX", "V1.0\0\0\0\0", "AB12 5678", SUB_MODEL_MISMATCH},
        {"SSD", "V1.0 \0\0\0", "AB12 5678", SUB_FW_VERSION_MISMATCH},  // a blank in both
        {"SSD", "V1.0    ", "AB12 5678", 0},               // equal fields pass without the rule
        {"SSD", "V1.0\0\0\0\0", "AB12X5678", 0},           // the drive's blanks pass any character
        {"SSD", "V1.0\0\0\0\0", "AB12", SUB_SN_MISMATCH},  // but its characters do not
        {"SSD", "V1.0\0\0\0\0", "AB13 5678", SUB_SN_MISMATCH},
    };
    for (const Case& c : cases) {
        QcSettings qc = Checks();
        qc.checkModelName = qc.checkFWVer = qc.checkSN = 1;
        std::memcpy(qc.modelString, c.model, strlen(c.model));
        std::memcpy(qc.firmwareVersion, c.fw, 8);
        std::memcpy(qc.serialNumber, c.serial, strlen(c.serial));
        EXPECT_EQ(Qc(qc), c.sub) << c.model << " " << c.serial;
    }
}

TEST_F(QcRulesTest, SerialLengthCountsUpToTheFirstBlank) {
    QcSettings qc = Checks();
    EXPECT_EQ(Qc(qc), 0);
    qc.snLength = 9;
    EXPECT_EQ(Qc(qc), SUB_SN_LENGTH_MISMATCH);
    g_BarcodeSNRightJustify = 1;
    EXPECT_EQ(Qc(qc), 0);
}

TEST_F(QcRulesTest, DiskTypeAndWwnByRule) {
    QcSettings qc = Checks();
    qc.diskType = 1;  // the bench drive's word 0 is 0
    EXPECT_EQ(Qc(qc), SUB_DISK_TYPE_MISMATCH);
    qc.diskType = 9;
    // Only the first 8 bytes of the job's WWN count; the bench drive's WWN is zeros.
    TYXTest* e = Engine(qc);
    e->wwnByRule = 1;
    snprintf(e->report.wwnText, sizeof e->report.wwnText, "%s", "0000000000000000FFFFFFFFFFFFFFFF");
    EXPECT_EQ(QCProcedure(e), 1);
    e->report.wwnText[15] = '1';
    EXPECT_EQ(QCProcedure(e), 0);
    EXPECT_EQ(e->subCode, SUB_WWN_MISMATCH);
}

TEST_F(QcRulesTest, CapacityTables) {
    const uint64_t kBench = 1953525168;  // the 1000 GB IDEMA count, beyond 28 bits
    struct Case {
        int type, size;
        const char* manual;
        uint64_t drive;  // the LBA count the drive reports
        int sub;
    } cases[] = {
        {1, 13, "", kBench, 0},  // 48-bit count: words 60..61 hold 0FFFFFFFh
        {1, 13, "", kBench + 1, SUB_DISK_SIZE_MISMATCH},
        {1, 22, "", 97696368, 0},
        {1, 28, "", kBench, SUB_DISK_SIZE_MISMATCH},  // no such code
        {1, -1, "", kBench, SUB_DISK_SIZE_MISMATCH},
        {0, 0, "", kBench, 0},  // the default entry asks for no comparison
        {0, 6, "", 7918845952, 0},
        {0, 7, "", kBench, SUB_DISK_SIZE_MISMATCH},  // beyond the table's end
        {0, -3, "", kBench, SUB_DISK_SIZE_MISMATCH},
        {2, 0, "62533296", 62533296, 0},
        {3, 0, "32", 62533296, 0},  // gigabytes below 50 through the same count
        {3, 0, "10", 19556208, 0},
        {3, 0, "", kBench, SUB_DISK_SIZE_MISMATCH},
        {5, 0, "", kBench, SUB_DISK_SIZE_MISMATCH},  // a type the QC does not know
    };
    for (const Case& c : cases) {
        Drive(1)->MutableConfig().idCapacity = c.drive;
        QcSettings qc = Checks();
        qc.checkDiskSize = 1;
        qc.capacityType = c.type;
        qc.diskSize = c.size;
        snprintf(qc.manualCap, sizeof qc.manualCap, "%s", c.manual);
        EXPECT_EQ(Qc(qc), c.sub) << c.type << "/" << c.size << "/" << c.manual;
    }
    // Without 48-bit addressing the 28-bit count is the drive's size.
    Drive(1)->MutableConfig().idCapacity = kBench;
    Drive(1)->AddPageChange(Change(PageChange::kIdTable, 167, 0x04));
    QcSettings qc = Checks();
    qc.checkDiskSize = 1;
    qc.capacityType = 1;
    qc.diskSize = 13;
    EXPECT_EQ(Qc(qc), SUB_DISK_SIZE_MISMATCH);
}

TEST_F(QcRulesTest, OutOfRangeDiskSizeSaysWhyInThePortLog) {
    ASSERT_TRUE(mp::MakeFolders(Home() + "/Log file"));
    QcSettings qc = Checks();
    qc.checkDiskSize = 1;
    qc.diskSize = 40;
    TYXTest* e = Engine(qc);
    g_ENDEBUGLOG = 1;
    e->logFile = CreatePortLog(e->toolFolder, 1);
    EXPECT_EQ(QCProcedure(e), 0);
    EXPECT_EQ(e->subCode, SUB_DISK_SIZE_MISMATCH);
    ClosePortLog(e->logFile);
    e->logFile = kInvalidPortLog;
    EXPECT_NE(Read("Log file/TY7300_Port1.log")
                  .find("[CompareDiskSize]: DISKSIZE 40 is not in the capacity table of "
                        "CAPACITYTYPE 0\r\n"),
              std::string::npos);
}

TEST_F(QcRulesTest, ReadFailuresKeepTheErrorClass) {
    struct Case {
        uint8_t refused;
        bool cid;
        int sub;
    } cases[] = {
        {0x3F, false, SUB_READ_ID_TABLE},
        {0x04, false, SUB_READ_PARAM},
        {0x12, false, SUB_READ_SYSTEM_BLOCK_PAGE},
        {0x20, true, SUB_READ_FLASH_ID},  // only the CID comparison reads the flash information
    };
    for (const Case& c : cases) {
        Drive(1)->MutableConfig().rejectSubs = {c.refused};
        QcSettings qc = Checks();
        qc.checkCID = c.cid;
        TYXTest* e = nullptr;
        EXPECT_EQ(Qc(qc, &e), c.sub) << std::hex << int(c.refused);
        EXPECT_EQ(e->errorClass, ERRCLASS_OTHER);
    }
    Drive(1)->MutableConfig().rejectSubs.clear();
    // A stop request ends the procedure after the identity checks, before the CID reads.
    QcSettings qc = Checks();
    qc.checkCID = 1;
    TYXTest* e = Engine(qc);
    e->stopRequest = 1;
    EXPECT_EQ(QCProcedure(e), 0);
    EXPECT_EQ(e->stepCode, STEP_TIMEOUT);
    EXPECT_EQ(e->subCode, 0);
}

TEST(CidOptionNames, NamesOfTheOptionNumbers) {
    const struct {
        int number;
        const char* name;
    } cases[] = {{3, "Program Fail Handle"},
                 {86, "Device Category"},
                 {209, "Flash Interface Setting"},
                 {221, "Flash Interface Setting"},
                 {219, "SLC Cache Size Default"},
                 {0, ""},
                 {5, ""},
                 {222, ""},
                 {-1, ""}};
    for (const auto& c : cases) {
        char name[128] = "junk";
        GetCIDOptionName(c.number, name);
        EXPECT_STREQ(name, c.name) << c.number;
    }
}

}  // namespace
