// The firmware-stage downloads, eFuse, reset, device information and disk-size steps on
// simulated drives: a blank drive produced from ROM code, the injected faults and their sub
// codes, and the step rules that need no full run.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "config/config_file.h"
#include "config/image_patch.h"
#include "device/drive_handle.h"
#include "device/drive_probe.h"
#include "device/flash_info.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/file_io.h"
#include "platform/ui_bridge.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"
#include "support/stage_images.h"
#include "support/vendor_calls.h"

namespace {

using Bytes = std::vector<uint8_t>;

class DownloadStepsTest : public mptest::BenchTest {
protected:
    void TearDown() override {
        for (auto& e : engines_)
            if (e->setting.drive != kInvalidDriveHandle) CloseDriveHandle(e->setting.drive);
        engines_.clear();
        g_ENDEBUGLOG = 0;
        BenchTest::TearDown();
    }
    // The sample station's images, composed and patched with its 256 GB configuration and
    // the given serial number.
    void ComposeSampleImages(const char* serial) {
        CopySampleStation();
        ImagePatcher patcher;
        LoadConfigValues(Home() + "/Config/SSD256_25inch.ini", ConfigSwitches{}, 20, &patcher.cfg);
        patcher.flash.bytes[64] = 0x98;
        snprintf(patcher.serial, sizeof patcher.serial, "%s", serial);
        ASSERT_TRUE(mptest::ComposePatchedImages(Home(), &patcher, &images_));
    }
    void UseStageImages(const mptest::StageImages& images) { images_ = images; }
    // An engine on bench drive n (port n) with the images; production stages all off.
    TYXTest* Engine(int n) {
        auto e = std::make_unique<TYXTest>();
        PortTestSetting s;
        s.drive = OpenDriveById(static_cast<uint8_t>(bench_->NumberOfDrive(n)));
        EXPECT_NE(s.drive, kInvalidDriveHandle);
        images_.UseIn(&s);
        s.pretestOn = s.checkRdtOn = s.qcOn = s.copyCompareOn = 0;
        s.skipCEBalance = 1;
        e->SetTestSetting(s, n);
        e->transportType = QueryTransportType(s.drive);
        const uint8_t benchFlash[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};
        std::memcpy(e->selectedFlashId, benchFlash, 6);
        e->portList = &sink_;
        ResetTestResult(e.get());
        engines_.push_back(std::move(e));
        return engines_.back().get();
    }
    std::string Cell(int port, int column) { return sink_.CellAt(port - 1, column).text; }

    mptest::StageImages images_;
    mp::RecordingPortListSink sink_{16, 10};
    std::vector<std::unique_ptr<TYXTest>> engines_;
};

TEST_F(DownloadStepsTest, BlankDriveIsProducedFromRomCodeAndFoundProducedByTheNextScan) {
    // The drive's flash would give more than the configuration's 256 GB; the configured
    // capacity is what the finished drive reports.
    // The whole production: pretest, ISP, eFuse, and the TCG identity write once the ISP runs.
    LoadBench(
        "[DRIVE1]\r\nATTACH=DIRECT\r\nSTAGE=ROM\r\nCAPACITY=1000215216\r\nBADBLOCKS=3\r\n"
        "TCG=1\r\n");
    ComposeSampleImages("MILESTONE0001");
    ASSERT_TRUE(mp::MakeFolders(Home() + "/Log file/4810"));
    ASSERT_TRUE(mp::MakeFolders(Home() + "/File For Linux Tool"));
    g_ENDEBUGLOG = 1;
    const EngineSteps steps = DefaultEngineSteps();
    TYXTest* e = Engine(1);
    e->steps = &steps;
    e->setting.eFuseOn = 1;
    e->setting.pretestOn = 1;
    e->configPath = Put("Config/tcg.ini",
                        "[CID]\r\nTCG=1\r\nPSID=MILESTONEPSID0123456789\r\n"
                        "MSID=MILESTONEMSID\r\n");
    e->Begin();
    ASSERT_TRUE(mptest::WaitDone(*e));

    EXPECT_EQ(e->stepCode, STEP_PASS) << e->subCode << " " << Cell(1, COL_STATUS);
    EXPECT_EQ(Cell(1, COL_STATUS), "Pass!  Firmware: " + std::string(e->firmwareRevision));
    EXPECT_EQ(e->capacity, 500118192u);
    EXPECT_EQ(Cell(1, COL_CAPACITY), "244198 MB");
    EXPECT_EQ(std::string(e->serialNumber), "MILESTONE0001       ");
    EXPECT_EQ(Cell(1, COL_SERIAL), "MILESTONE0001       ");
    EXPECT_EQ(Cell(1, COL_BADBLOCK), "3");
    EXPECT_EQ(std::string(e->report.superBlockBadList), "0000,0001,0002,");
    // The drive took the PSID (32 bytes, the text's terminator and zeros behind it) and the
    // MSID's characters.
    const sim::IdentityState id = Drive(1)->Identity();
    ASSERT_TRUE(id.havePsid) << "the TCG identity write did not reach the drive";
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.psid), 32),
              std::string("MILESTONEPSID0123456789") + std::string(9, '\0'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(id.psid) + 32, 14), "MILESTONEMSID\xFF");

    // Every banner, in order, and the steps' own lines.
    const std::string log = Read("Log file/TY7300_Port1.log");
    size_t at = 0;
    for (const char* label : {"1", "2", "3", "4", "5", "6", "6-1", "7", "7-1", "8", "8-1"}) {
        const std::string banner =
            std::string("\r\n ------------ STEP ") + label + " ---------------- \r\n";
        const size_t found = log.find(banner, at);
        EXPECT_NE(found, std::string::npos) << label;
        if (found != std::string::npos) at = found + banner.size();
    }
    for (const char* line :
         {"[DL_Shim]: Active Shim Code [0x28] \r\n", "[DL_ISP]: Active ISP Code [0x60] \r\n",
          "[Check_ISPDownloadSuccess]: Status : 0x3 \r\n",
          "[Program_eFuse]: Write Product flag [0x6F] \r\n",
          "[DoResetCPU]: Do Test Unit ready Loop\r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;

    // The shared outputs: the ISP as downloaded and the flash information of the ISP.
    Bytes written;
    ASSERT_EQ(mp::ReadResult::kOk,
              mp::ReadFileBytes(Home() + "/Log file/4810/ISP_Normal_Write.bin", &written, 1 << 21));
    EXPECT_EQ(written, images_.isp);
    EXPECT_TRUE(e->lostRecordFile.empty()) << e->lostRecordFile;
    ASSERT_EQ(mp::ReadResult::kOk,
              mp::ReadFileBytes(Home() + "/File For Linux Tool/FLASHID.bin", &written, 4096));
    ASSERT_EQ(written.size(), 1024u);
    EXPECT_EQ(written[4], FW_MODE_ISP);

    // A new scan finds the drive in ISP with the configured capacity and its new identity.
    CloseDriveHandle(e->setting.drive);
    e->setting.drive = kInvalidDriveHandle;
    ReloadBench();
    EXPECT_EQ(Drive(1)->Stage(), FW_MODE_ISP);
    DriveHandle h = OpenDriveById(1);
    ASSERT_NE(h, kInvalidDriveHandle);
    TransportStatus st{};
    FlashInfoReply reply;
    ASSERT_EQ(ReadFlashID(&st, h, reply.bytes, 1024, QueryTransportType(h)), 1);
    EXPECT_EQ(reply.CapacitySectors(), 500118192u);
    uint8_t identify[512];
    ASSERT_EQ(ReadIDTable(&st, h, identify, QueryTransportType(h)), 1);
    char serial[21] = {};
    GetIdentifySerial(identify, serial);
    EXPECT_EQ(std::string(serial), "MILESTONE0001       ");
    CloseDriveHandle(h);
}

TEST_F(DownloadStepsTest, InjectedFaultsGiveTheirStepAndSubCodes) {
    UseStageImages(mptest::MakeStageImages(0x2000, 500118192));
    struct Case {
        const char* bench;
        int stepCode, subCode, errorClass;
    };
    const Case cases[] = {
        {"", STEP_PASS, 0, 0},
        {"STAGEFAIL=SHIM", STEP_DL_ISP, SUB_NOT_SHIM_MODE, 0},
        {"STAGEFAIL=MPISP", STEP_DL_ISP, SUB_NOT_MPISP_MODE, 0},
        {"ISPCOPYFAIL=1", STEP_CHECK_DL_ISP, SUB_DL_ISP_0, 0},
        {"ISPCOPYFAIL=2", STEP_CHECK_DL_ISP, SUB_DL_ISP_1, 0},
        {"ISPCOPYFAIL=3", STEP_CHECK_DL_ISP, SUB_DL_ISP_0_1, 0},
        {"RESETTRIES=12", STEP_RESET_CPU, SUB_TEST_UNIT_READY, 0},
        {"STAGEFAIL=ISP", STEP_RUN_ISP, SUB_NOT_ISP_MODE, 0},
        {"ISPVARIANT=4", STEP_RUN_ISP, SUB_NOT_ISP_MODE, 0},
        {"IDCAPACITY=500118191", STEP_VERIFY_DISK_SIZE, SUB_CARD_SIZE, 0},
        {"CAPACITY=5000000000", STEP_PASS, 0, 0},  // byte 24 of the reply counts
    };
    std::string bench;
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        bench += "[DRIVE" + std::to_string(n) + "]\r\nSTAGE=ROM\r\n" + c.bench + "\r\n";
    }
    // The last drive's configuration leaves the capacity to the drive.
    LoadBench(bench);
    const EngineSteps steps = DefaultEngineSteps();
    mptest::StageImages own = mptest::MakeStageImages(0x2000, 0);
    for (int i = 1; i <= n; ++i) {
        TYXTest* e = Engine(i);
        e->steps = &steps;
        if (i == n) {
            e->setting.mpImage = own.mp.data();
            e->setting.mpSize = static_cast<int>(own.mp.size());
        }
    }
    // All at once, as a production run starts them.
    for (auto& e : engines_) e->Begin();
    for (int i = 0; i < n; ++i) {
        TYXTest& e = *engines_[i];
        ASSERT_TRUE(mptest::WaitDone(e));
        EXPECT_EQ(e.stepCode, cases[i].stepCode) << cases[i].bench;
        EXPECT_EQ(e.subCode, cases[i].subCode) << cases[i].bench;
        EXPECT_EQ(e.errorClass, cases[i].errorClass) << cases[i].bench;
    }
    EXPECT_EQ(engines_[n - 1]->capacity, 5000000000u);
    // A failed disk-size check leaves the drive facts as they were.
    EXPECT_EQ(engines_[9]->capacity, 0u);
    EXPECT_EQ(engines_[9]->serialNumber[0], 0);
}

TEST_F(DownloadStepsTest, OneCorruptedReplyThatDecidesTheVerdictFailsTheDrive) {
    // Each drive runs the whole production with one reply corrupted (every byte of it XORed
    // with 5Ah): the ISP download status by the bench file, the others while the device
    // information step runs. Beside the defect-free drives, drives with a real defect that the
    // station fails on its own: an ISP copy missing, an IDENTIFY capacity of 1000 sectors.
    struct Case {
        const char* bench;
        uint8_t deviceInfoSub;  // the reply corrupted during the device information, 0: none
        int replies;            // how many of its replies in a row
        uint64_t capacity;      // what the ISP image sets
        int stepCode, subCode;
        int badBlocks;  // what the record shows
        int skip = 0;   // replies of that sub-command that arrive intact before the corrupted
    };
    const Case cases[] = {
        // The status byte becomes 58h and 59h: neither says both copies are stored.
        {"ISPCOPYFAIL=1\r\nFAULT1=baddata sub=C1", 0, 1, 500118192, STEP_CHECK_DL_ISP,
         SUB_CHECK_ISP_DL_STATUS, 0},
        {"FAULT1=baddata sub=C1", 0, 1, 500118192, STEP_CHECK_DL_ISP, SUB_CHECK_ISP_DL_STATUS, 0},
        // The mode reads 5Ah ^ 2 right after STEP 7-1 saw the ISP running.
        {"IDCAPACITY=1000", 0x20, 1, 500118192, STEP_GET_DEVICE_INFO, SUB_NOT_ISP_MODE, 0},
        {"", 0x20, 1, 500118192, STEP_GET_DEVICE_INFO, SUB_NOT_ISP_MODE, 0},
        // 5A5Ah = 23130 bad blocks: more than the flash holds beyond the capacity (60980 blocks
        // of 61264), though fewer than the capacity fills; on the smaller drive more than its
        // capacity fills. The page is read again and the drive passes with what it really has;
        // a page that stays corrupted fails the step.
        {"", 0x04, 1, 500118192, STEP_PASS, 0, 0},
        {"BADBLOCKS=12", 0x04, 1, 500118192, STEP_PASS, 0, 12},
        {"", 0x04, 5, 500118192, STEP_GET_DEVICE_INFO, SUB_READ_PARAM, 0},
        {"", 0x04, 5, 100000000, STEP_GET_DEVICE_INFO, SUB_READ_PARAM, 0},
        // A drive that really counts 23130 bad blocks fails the step on its own. One read
        // corrupted into 0 bad blocks (and 23130 factory-marked ones), first or second, changes
        // nothing; with its factory-marked count 23130 as well, that read counts 0 of each: a
        // page stands only when another read gives the same counts.
        {"BADBLOCKS=23130", 0, 0, 500118192, STEP_GET_DEVICE_INFO, SUB_READ_PARAM, 0},
        {"BADBLOCKS=23130", 0x04, 1, 500118192, STEP_GET_DEVICE_INFO, SUB_READ_PARAM, 0},
        {"BADBLOCKS=23130", 0x04, 1, 500118192, STEP_GET_DEVICE_INFO, SUB_READ_PARAM, 0, 1},
        {"BADBLOCKS=23130\r\nCHANGE1=PARAMETER 68 5A\r\nCHANGE2=PARAMETER 69 5A", 0x04, 1,
         500118192, STEP_GET_DEVICE_INFO, SUB_READ_PARAM, 0, 1},
        // The first read corrupted into 0 of each also moves the super-block table, which would
        // vouch for that page, to block 5A4Ah of 3829: that page is as corrupted as one with
        // impossible counts.
        {"BADBLOCKS=23130\r\nCHANGE1=PARAMETER 68 5A\r\nCHANGE2=PARAMETER 69 5A", 0x04, 1,
         500118192, STEP_GET_DEVICE_INFO, SUB_READ_PARAM, 0},
        // A super-block table with 276 bad super blocks on a drive with 3 bad blocks.
        {"BADBLOCKS=3", 0x12, 1, 500118192, STEP_GET_DEVICE_INFO, SUB_GET_SUPER_BLOCK_BAD, 3},
    };
    std::string bench;
    int n = 0;
    for (const Case& c : cases)
        bench += "[DRIVE" + std::to_string(++n) + "]\r\nSTAGE=ROM\r\n" + c.bench + "\r\n";
    LoadBench(bench);
    EngineSteps steps = DefaultEngineSteps();
    steps.getDeviceInfo = mptest::WithStepFault<DoGetDeviceInfo>;
    for (int i = 0; i < n; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(i + 1);
        UseStageImages(mptest::MakeStageImages(0x2000, c.capacity));
        TYXTest* e = Engine(i + 1);
        e->steps = &steps;
        mptest::g_StepFault = {};
        if (c.deviceInfoSub != 0) {
            mptest::g_StepFault.drive = Drive(i + 1).get();
            mptest::g_StepFault.fault.kind = sim::Fault::kBadData;
            mptest::g_StepFault.fault.sub = c.deviceInfoSub;
            mptest::g_StepFault.fault.count = c.replies;
            mptest::g_StepFault.fault.skip = c.skip;
            mptest::g_StepFault.fault.shortBytes = 1024;
        }
        e->Begin();
        ASSERT_TRUE(mptest::WaitDone(*e));
        mptest::g_StepFault = {};
        EXPECT_EQ(e->stepCode, c.stepCode);
        EXPECT_EQ(e->subCode, c.subCode);
        // Nothing from a refused reply reaches the record.
        EXPECT_EQ(e->badBlockCount, c.badBlocks);
        EXPECT_EQ(e->report.logBadBlockCount, c.badBlocks);
        EXPECT_EQ(e->capacity != 0, c.stepCode == STEP_PASS);
    }
}

// The parameter page's three counts are bounded each on its own: by the blocks the flash has
// beyond the capacity, or, where the flash information gives no block count, by the blocks
// the capacity fills. The page stays as the bench file changes it on every read.
TEST_F(DownloadStepsTest, DeviceInformationRefusesCountsTheDriveCannotHold) {
    struct Case {
        const char* drive;      // capacity and geometry
        int bad, factory, log;  // parameter words 54, 68 and 70
        bool refused;
    };
    // 12207 capacity blocks; the flash gives no block count.
    const char* small = "CAPACITY=100000000\r\nFLASHBLOCKS=0";
    // 61049 capacity blocks in 3829 x 2 planes x 2 CEs x 4 channels = 61264: 215 beyond it.
    const char* sample = "CAPACITY=500118192";
    const Case cases[] = {
        {small, 20000, 0, 5, true},     {small, 5, 0, 20000, true},
        {small, 5, 20000, 5, true},     {small, 12207, 12207, 12207, false},
        {sample, 215, 215, 215, false}, {sample, 216, 0, 5, true},
        {sample, 5, 0, 216, true},      {sample, 5, 216, 5, true},
        {sample, 23130, 0, 0, true},    {sample, 0, 0, 23130, true},
        {sample, 0, 23130, 0, true},
    };
    std::string bench;
    int n = 0;
    for (const Case& c : cases) {
        bench +=
            "[DRIVE" + std::to_string(++n) + "]\r\nSTAGE=ISP\r\nBADBLOCKS=3\r\n" + c.drive + "\r\n";
        const int words[][2] = {{54, c.bad}, {68, c.factory}, {70, c.log}};
        int change = 0;
        for (const auto& w : words) {
            char line[96];
            snprintf(line, sizeof line,
                     "CHANGE%d=PARAMETER %d %02X\r\nCHANGE%d=PARAMETER %d %02X\r\n", change + 1,
                     w[0], w[1] & 0xFF, change + 2, w[0] + 1, w[1] >> 8);
            bench += line;
            change += 2;
        }
    }
    LoadBench(bench);
    for (int i = 0; i < n; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << c.drive << " bad " << c.bad << " factory " << c.factory
                                        << " log " << c.log);
        TYXTest* e = Engine(i + 1);
        EXPECT_EQ(DoGetDeviceInfo(e), c.refused ? 0 : 1);
        EXPECT_EQ(e->subCode, c.refused ? SUB_READ_PARAM : 0);
        if (c.refused) {
            // The Status cell says the count and the bound, not only "Read Param fail".
            e->stepCode = STEP_GET_DEVICE_INFO;
            ShowTestResult(e);
            const std::string cell = Cell(i + 1, COL_STATUS);
            EXPECT_NE(std::string::npos,
                      cell.find("Read Param fail: bad block count " + std::to_string(c.bad) +
                                " (log " + std::to_string(c.log) + ", factory-marked " +
                                std::to_string(c.factory) + ") is more than this flash can have ("))
                << cell;
        }
        EXPECT_EQ(e->badBlockCount, c.refused ? 0 : c.bad);
        EXPECT_EQ(e->report.logBadBlockCount, c.refused ? 0 : c.log);
    }
}

// The counts and the table place of the parameter page are used only when two reads give the
// same (any two): one more read on a good drive, and no single corrupted reply is taken, whether
// its table place stays on the flash or not. Five reads of which no two agree fail the step; so
// do two agreeing reads of counts the flash cannot hold.
TEST_F(DownloadStepsTest, TheParameterPageIsUsedOnlyWhenTwoReadsAgree) {
    // One reply of the parameter page with bytes from..from+bytes-1 XORed (bytes 0: the whole
    // page), after skip of them.
    const auto corrupt = [](uint8_t with, int skip = 0, uint32_t from = 0, uint32_t bytes = 0) {
        sim::Fault f;
        f.kind = sim::Fault::kBadData;
        f.sub = 0x04;
        f.skip = skip;
        f.changedFrom = from;
        f.changedBytes = bytes;
        f.xorWith = with;
        return f;
    };
    // 61049 capacity blocks. On 30000 blocks per plane block 0010h XOR 5A5Ah = 5A4Ah stays on
    // the flash and 23130 bad blocks fit beside the capacity; on 20000 it lies off the flash.
    const char* wide = "CAPACITY=500118192\r\nFLASHBLOCKS=30000\r\nBADBLOCKS=3";
    const char* narrow = "CAPACITY=500118192\r\nFLASHBLOCKS=20000\r\nBADBLOCKS=3";
    // 23130 of each, more than the 12207 capacity blocks: the bench XORs some replies into
    // counts the drive could hold.
    const char* tooMany =
        "CAPACITY=100000000\r\nFLASHBLOCKS=24576\r\nBADBLOCKS=23130\r\n"
        "CHANGE1=PARAMETER 68 5A\r\nCHANGE2=PARAMETER 69 5A";
    struct Case {
        const char* name;
        const char* drive;
        std::vector<sim::Fault> faults;  // without a skip: one reply each, in a row from the first
        int badBlocks;                   // recorded; -1: the step fails
        size_t reads;
        const char* detail = "";  // a piece of the failure's text
    };
    const Case cases[] = {
        {"a good drive", wide, {}, 3, 2},
        {"first read corrupted, its table on the flash", wide, {corrupt(0x5A)}, 3, 3},
        {"first read corrupted, its table off the flash", narrow, {corrupt(0x5A)}, 3, 3},
        {"the two first reads different", wide, {corrupt(0x5A), corrupt(0x33)}, 3, 4},
        {"every read different",
         wide,
         {corrupt(0x5A), corrupt(0x33), corrupt(0x44), corrupt(0x55), corrupt(0x66)},
         -1,
         5,
         "no two of 5 reads of the parameter page agree"},
        {"a drive that counts more than its flash can have",
         "CAPACITY=500118192\r\nBADBLOCKS=23130",
         {},
         -1,
         2,
         "bad block count 23130"},
        // The counts (54..71) of the second and third reads become 514 of each, then 771 of
        // each; the fourth read agrees with the first.
        {"two different possible pages between impossible ones",
         tooMany,
         {corrupt(0x58, 1, 54, 18), corrupt(0x59, 1, 54, 18)},
         -1,
         4,
         "bad block count 23130"},
        // The same counts twice, the table of the second moved to block 5848h page 5Ah (bytes
        // 32..129 XORed as well): the place must agree as well as the counts.
        {"the same possible counts twice, the table of the second moved",
         tooMany,
         {corrupt(0x58, 1, 54, 18), corrupt(0x58, 1, 32, 98)},
         -1,
         4,
         "bad block count 23130"},
    };
    std::string bench;
    int n = 0;
    for (const Case& c : cases)
        bench += "[DRIVE" + std::to_string(++n) + "]\r\nSTAGE=ISP\r\n" + c.drive + "\r\n";
    LoadBench(bench);
    for (int i = 0; i < n; ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(c.name);
        for (const sim::Fault& f : c.faults) Drive(i + 1)->AddFault(f);
        TYXTest* e = Engine(i + 1);
        EXPECT_EQ(DoGetDeviceInfo(e), c.badBlocks < 0 ? 0 : 1);
        EXPECT_EQ(e->subCode, c.badBlocks < 0 ? SUB_READ_PARAM : 0);
        EXPECT_EQ(e->badBlockCount, std::max(c.badBlocks, 0));
        EXPECT_EQ(e->report.logBadBlockCount, std::max(c.badBlocks, 0));
        EXPECT_NE(std::string::npos, std::string(e->failDetail).find(c.detail)) << e->failDetail;
        const std::vector<mptest::VendorCall> calls = mptest::VendorCalls(*Drive(i + 1));
        EXPECT_EQ(c.reads, static_cast<size_t>(std::count_if(
                               calls.begin(), calls.end(), [](const mptest::VendorCall& v) {
                                   return v.block[0] == 0xF0 && v.block[1] == 0x04;
                               })));
    }
}

// The ISP download status, read on its own from a drive whose ISP stored both copies: only the
// value that says so passes; a reply of any other value (3 XOR 5Ah) is not believed.
TEST_F(DownloadStepsTest, IspDownloadStatusPassesOnlyOnBothCopies) {
    LoadBench("[DRIVE1]\r\nSTAGE=ISP\r\n[DRIVE2]\r\nSTAGE=ISP\r\nFAULT1=baddata sub=C1\r\n");
    TYXTest* clean = Engine(1);
    EXPECT_EQ(Check_ISPDownloadSuccess(clean), 1);
    EXPECT_EQ(clean->subCode, 0);
    TYXTest* corrupted = Engine(2);
    EXPECT_EQ(Check_ISPDownloadSuccess(corrupted), 0);
    EXPECT_EQ(corrupted->subCode, SUB_CHECK_ISP_DL_STATUS);
}

// The super-block table the page names must lie on the flash (its block below the flash's block
// count) and mark no more super blocks than the page counts bad blocks (its own and the
// factory-marked ones): else it is not this drive's. The table marks 10 super blocks.
TEST_F(DownloadStepsTest, SuperBlockTableLiesOnTheFlashAndMarksNoMoreThanThePageCounts) {
    const struct {
        int block;         // parameter bytes 32..33 (the sample table is at 0010h)
        int bad, factory;  // parameter words 54 and 68
        int refused;       // the sub code, 0: taken
    } cases[] = {
        {0x10, 10, 0, 0},
        {0x10, 9, 0, SUB_GET_SUPER_BLOCK_BAD},
        {0x10, 4, 6, 0},
        {0x10, 4, 5, SUB_GET_SUPER_BLOCK_BAD},
        // On 1024 blocks per plane (the table read from there is empty).
        {1022, 10, 0, 0},
        {1023, 10, 0, 0},
        {1024, 10, 0, SUB_READ_PARAM},
        {1025, 10, 0, SUB_READ_PARAM},
    };
    std::string bench;
    int n = 0;
    for (const auto& c : cases) {
        char keys[240];
        snprintf(keys, sizeof keys,
                 "[DRIVE%d]\r\nSTAGE=ISP\r\nCAPACITY=500118192\r\nFLASHBLOCKS=1024\r\n"
                 "BADBLOCKS=10\r\nCHANGE1=PARAMETER 54 %02X\r\nCHANGE2=PARAMETER 68 %02X\r\n"
                 "CHANGE3=PARAMETER 32 %02X\r\nCHANGE4=PARAMETER 33 %02X\r\n",
                 ++n, c.bad, c.factory, c.block & 0xFF, c.block >> 8);
        bench += keys;
    }
    LoadBench(bench);
    for (int i = 0; i < n; ++i) {
        const auto& c = cases[i];
        SCOPED_TRACE(testing::Message()
                     << "block " << c.block << " bad " << c.bad << " factory " << c.factory);
        TYXTest* e = Engine(i + 1);
        EXPECT_EQ(DoGetDeviceInfo(e), c.refused ? 0 : 1);
        EXPECT_EQ(e->subCode, c.refused);
        if (c.refused == SUB_READ_PARAM) {
            char text[96];
            snprintf(text, sizeof text,
                     "super-block table at block %.4Xh page 02h is not on this flash (1024 blocks)",
                     c.block);
            EXPECT_STREQ(text, e->failDetail);
        }
    }
}

TEST_F(DownloadStepsTest, RefusedImagesFailTheirStart) {
    LoadBench("[DRIVE1]\r\nSTAGE=ROM\r\n[DRIVE2]\r\nSTAGE=ROM\r\n[DRIVE3]\r\nSTAGE=ROM\r\n");
    const mptest::StageImages good = mptest::MakeStageImages();
    struct {
        Bytes mptest::StageImages::*image;
        size_t at;
        int stepCode, subCode;
    } cases[] = {
        // A Shim whose own header names another load address.
        {&mptest::StageImages::shim, good.ShimCodeOffset() + 16, STEP_DL_ISP, SUB_ACTIVE_SHIM},
        // A byte changed after the digests were made.
        {&mptest::StageImages::mp, good.mp.size() - 1, STEP_DL_ISP, SUB_ACTIVE_CODE},
        {&mptest::StageImages::isp, good.isp.size() - 1, STEP_DL_ISP, SUB_ACTIVE_CODE},
    };
    const EngineSteps steps = DefaultEngineSteps();
    for (int i = 0; i < 3; ++i) {
        mptest::StageImages bad = good;
        (bad.*cases[i].image)[cases[i].at] ^= 0x01;
        UseStageImages(bad);
        TYXTest* e = Engine(i + 1);
        e->steps = &steps;
        e->Begin();
        ASSERT_TRUE(mptest::WaitDone(*e));
        EXPECT_EQ(e->stepCode, cases[i].stepCode) << i;
        EXPECT_EQ(e->subCode, cases[i].subCode) << i;
    }
}

TEST_F(DownloadStepsTest, ForceToRomCodeChecksTheStageTheDriveReports) {
    // Drive 2 acknowledges the force but keeps running its ISP.
    LoadBench("[DRIVE1]\r\nSTAGE=ISP\r\n[DRIVE2]\r\nSTAGE=ISP\r\nIGNOREFORCE=1\r\n");
    TYXTest* forced = Engine(1);
    TYXTest* stuck = Engine(2);
    EXPECT_EQ(DoForceToROMcode(forced), 1) << forced->subCode;
    EXPECT_EQ(Drive(1)->Stage(), FW_MODE_ROM);
    EXPECT_EQ(DoForceToROMcode(stuck), 0) << "a drive still in its ISP passed the force";
    EXPECT_EQ(stuck->subCode, SUB_NOT_ROMCODE_MODE);
    EXPECT_EQ(Drive(2)->Stage(), FW_MODE_ISP);
    const auto log = Drive(2)->ControllerLog();
    EXPECT_NE(std::find(log.begin(), log.end(), "force ROM code ignored"), log.end());
}

TEST_F(DownloadStepsTest, EfuseCommandsFailWithTheirOwnCodesAndOnlyInTheirOrder) {
    LoadBench(
        "[DRIVE1]\r\nSTAGE=MPISP\r\nREJECT=63\r\n[DRIVE2]\r\nSTAGE=MPISP\r\nREJECT=64\r\n"
        "[DRIVE3]\r\nSTAGE=MPISP\r\nREJECT=6F\r\n[DRIVE4]\r\nSTAGE=MPISP\r\n"
        "[DRIVE5]\r\nSTAGE=MPISP\r\n");
    UseStageImages(mptest::MakeStageImages());
    const struct {
        int drive, result, subCode;
        const char* what;
    } cases[] = {
        {1, 0, SUB_DL_EFUSE_KEY, "key download refused"},
        {2, 0, SUB_WRITE_EFUSE_KEY, "eFuse write refused"},
        {3, 0, SUB_WRITE_PRODUCT_FLAG, "product flag refused"},
        {4, 1, 0, "all taken"},
    };
    for (const auto& c : cases) {
        TYXTest* e = Engine(c.drive);
        EXPECT_EQ(Program_eFuse(e), c.result) << c.what;
        EXPECT_EQ(e->subCode, c.subCode) << c.what;
    }

    // Out of order, the controller refuses: no eFuse write before the key, no product flag
    // before the write, no write past the 68 eFuse bytes.
    TYXTest* e = Engine(5);
    const DriveHandle h = e->setting.drive;
    const uint8_t type = e->transportType;
    TransportStatus st{};
    const auto lastLog = [&] { return Drive(5)->ControllerLog().back(); };
    EXPECT_EQ(WriteEFuse(&st, h, 0, 68, type), 0) << "eFuse written without a key";
    EXPECT_EQ(lastLog(), "rejected: eFuse write without a key or outside the eFuse area");
    EXPECT_EQ(WriteProductFlag(&st, h, type), 0) << "product flag before any eFuse write";
    EXPECT_EQ(lastLog(), "rejected: product flag before the eFuse write");
    uint8_t key[512] = {1};
    ASSERT_EQ(DownloadSignatureKey(&st, h, key, type), 1);
    EXPECT_EQ(WriteEFuse(&st, h, 1, 68, type), 0) << "eFuse written past its 68 bytes";
    EXPECT_EQ(WriteProductFlag(&st, h, type), 0) << "product flag after a refused write";
    EXPECT_EQ(WriteEFuse(&st, h, 0, 68, type), 1);
    EXPECT_EQ(WriteProductFlag(&st, h, type), 1);
}

// The chunk loop alone, through a move command that records what it is given.
std::vector<std::pair<uint32_t, Bytes>> g_moves;
int RecordMove(TransportStatus*, DriveHandle, uint32_t address, const uint8_t* data,
               uint32_t length, uint8_t) {
    g_moves.emplace_back(address, Bytes(data, data + length));
    return 1;
}

TEST(DownloadChunks, WholeSectorsInCommandsOf128) {
    Bytes image(200000);
    for (size_t i = 0; i < image.size(); ++i) image[i] = static_cast<uint8_t>(i * 13 + 1);
    TYXTest e;
    struct {
        int offset, count;
        std::vector<uint32_t> lengths;
    } cases[] = {
        {0, 65536, {65536}},
        {0, 1000, {1024}},  // the rest zero-padded to whole sectors
        {100, 65536 + 513, {65536, 1024}},
        {0, 0, {}},
        {0, -5, {}},
    };
    for (const auto& c : cases) {
        g_moves.clear();
        ASSERT_EQ(DownloadImageChunks(&e, image.data(), c.offset, c.count, 0x1000, RecordMove), 1);
        ASSERT_EQ(g_moves.size(), c.lengths.size()) << c.count;
        uint32_t address = 0x1000;
        int sent = 0;
        for (size_t i = 0; i < g_moves.size(); ++i) {
            const Bytes& data = g_moves[i].second;
            EXPECT_EQ(g_moves[i].first, address);
            ASSERT_EQ(data.size(), c.lengths[i]);
            for (size_t b = 0; b < data.size(); ++b) {
                const int at = sent + static_cast<int>(b);
                const uint8_t want = at < c.count ? image[c.offset + at] : 0;
                ASSERT_EQ(data[b], want) << c.count << " byte " << at;
            }
            address += c.lengths[i];
            sent += static_cast<int>(c.lengths[i]);
        }
    }
}

TEST_F(DownloadStepsTest, ReadyLoopShowsItsTriesAndStopsOnRequest) {
    // After a force to ROM code the drive fails TEST UNIT READY RESETTRIES times.
    LoadBench("[DRIVE1]\r\nRESETTRIES=2\r\n[DRIVE2]\r\nRESETTRIES=50\r\n");
    TYXTest* e = Engine(1);
    TYXTest* f = Engine(2);
    TransportStatus st{};
    ASSERT_EQ(ForceRomCode(&st, e->setting.drive, e->transportType), 1);
    ASSERT_EQ(ForceRomCode(&st, f->setting.drive, f->transportType), 1);
    sink_.ClearCalls();
    EXPECT_EQ(WaitTestUnitReady(e), 1);
    std::vector<std::string> texts;
    for (const std::string& call : sink_.Calls())
        if (call.rfind("text 0 2 ", 0) == 0) texts.push_back(call.substr(9));
    EXPECT_EQ(texts, (std::vector<std::string>{"Test Unit Ready", "Test Unit Ready (1) ",
                                               "Test Unit Ready (2) "}));

    // A stop request ends the loop at once: step code 240, no sub code.
    f->stepCode = STEP_RESET_CPU;
    f->stopRequest.store(1);
    const uint64_t before = Drive(2)->CommandCount();
    EXPECT_EQ(WaitTestUnitReady(f), 0);
    EXPECT_EQ(f->stepCode, STEP_TIMEOUT);
    EXPECT_EQ(f->subCode, 0);
    EXPECT_EQ(Drive(2)->CommandCount() - before, 1u);

    // A drive that went away is looked for at its place through the loop's ten tries; when
    // nothing comes there the loop ends with its error class.
    Drive(2)->SetPresent(false);
    f->stopRequest.store(0);
    EXPECT_EQ(WaitTestUnitReady(f), 0);
    EXPECT_EQ(f->subCode, SUB_TEST_UNIT_READY);
    EXPECT_EQ(f->errorClass, ERRCLASS_NO_DEVICE);
    EXPECT_EQ(Drive(2)->CommandCount() - before, 11u);
}

TEST_F(DownloadStepsTest, DeviceInformationAndCapacityCells) {
    LoadBench("[DRIVE1]\r\nSTAGE=ISP\r\nBADBLOCKS=60\r\n[DRIVE2]\r\nFAULT1=gone at=1\r\n");
    TYXTest* e = Engine(1);
    ASSERT_EQ(DoGetDeviceInfo(e), 1);
    EXPECT_EQ(e->deviceInfoMode, FW_MODE_ISP);
    EXPECT_EQ(e->badBlockCount, 60);
    EXPECT_EQ(e->report.logBadBlockCount, 60);
    // Only the first 50 bad super blocks are listed, in ascending order.
    std::string list;
    for (int i = 0; i < 50; ++i) {
        char number[8];
        snprintf(number, sizeof number, "%.4X,", i);
        list += number;
    }
    EXPECT_EQ(std::string(e->report.superBlockBadList), list);

    // A drive that does not answer: mode 0 and sub code 160, so a caller that takes 0 for ROM
    // code downloads the earlier stages again.
    TYXTest* gone = Engine(2);
    EXPECT_EQ(GetFirmwareMode(gone), 0);
    EXPECT_EQ(gone->subCode, SUB_GET_FW_STATUS);
    EXPECT_EQ(gone->errorClass, ERRCLASS_NO_DEVICE);

    const struct {
        uint64_t sectors;
        const char* text;
    } cases[] = {{2097152, "1024 MB(romcode)"},
                 {2097153, "1024 MB(romcode)"},
                 {4194304, "2048 MB"},
                 {0, "0 MB"}};
    for (const auto& c : cases) {
        e->capacity = c.sectors;
        SetCapacityText(e);
        EXPECT_EQ(Cell(1, COL_CAPACITY), c.text);
    }
    // A hidden column is not written.
    g_ListColumnIndex[COL_CAPACITY] = -1;
    e->capacity = 4194304 * 2;
    SetCapacityText(e);
    g_ListColumnIndex[COL_CAPACITY] = COL_CAPACITY;
    EXPECT_EQ(Cell(1, COL_CAPACITY), "0 MB");
    EXPECT_EQ(Cell(1, COL_BADBLOCK), "60");
}

}  // namespace

// The downloaded image's record file that cannot be written is kept for the worker to report,
// and the download itself goes on.
TEST(DownloadIspRecord, AnUnwritableRecordFileIsNoted) {
    TYXTest e;
    Bytes image(1024, 0x5A);
    std::snprintf(e.toolFolder, sizeof(e.toolFolder), "%s", "/nonexistent-station-folder");
    e.setting.ispImage = image.data();
    e.setting.ispSize = static_cast<int>(image.size());
    DL_ISP(&e);
    EXPECT_EQ("/nonexistent-station-folder/Log file/4810/ISP_Normal_Write.bin", e.lostRecordFile);
}
