// The signed-firmware sequence: the station's own signed packages on simulated drives that
// verify them, over both forms of the ATA-command tunnel; signed drives that pass the QC with
// their own job serials; refused signatures and their status texts; the sequence's step order
// and codes with stand-in steps.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "app/port_image_patch.h"
#include "app/port_job.h"
#include "app/run_settings.h"
#include "config/parameter_page.h"
#include "config/signing.h"
#include "device/drive_handle.h"
#include "device/flash_info.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/dynlib.h"
#include "platform/file_io.h"
#include "platform/profile.h"
#include "platform/ui_bridge.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"
#include "support/signing_keys.h"
#include "support/station_fixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

const uint8_t kBenchFlash[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};

class SignedSequenceTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        g_Fennix = 1;
        g_ENDEBUGLOG = 1;
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
    }
    void TearDown() override {
        for (auto& e : engines_)
            if (e->setting.drive != kInvalidDriveHandle) CloseDriveHandle(e->setting.drive);
        engines_.clear();
        dll_IMPORT_PRIVATEKEY = nullptr;
        dll_DESTORY_PRIVATE_PUBLIC_KEYPAIR = nullptr;
        dll_SIGN_HASH = nullptr;
        memset(g_ConfigName, 0, sizeof g_ConfigName);
        ResetSwitchBlock();
        for (int i = 0; i < 16; ++i) g_PortErrorCode[i] = g_PortErrorSubCode[i] = 0;
        BenchTest::TearDown();
    }

    // The sample station's signed set, built by the station with key pair C, and the stage
    // headers of its configuration.
    void BuildSignedSet() {
        CopySampleStation();
        mptest::PutTestKeys(Home());
        mptest::PutSignedStagePieces(Home());
        ASSERT_TRUE(mp::MakeFolders(Home() + "/Log file/4810"));
        snprintf(g_ConfigName, sizeof g_ConfigName, "%s", "SSD512_M2_Secure");
        const std::string config = Home() + "/Config/SSD512_M2_Secure.ini";
        WritePrivateProfileString("Others", "PublicKey", "2", config.c_str());
        WritePrivateProfileString("TEST", "SERIALBEGIN", "SIGNED0001", config.c_str());
        page_.BuildFilePaths();
        ASSERT_TRUE(lib_.Load(SIGN_LIBRARY));
        ASSERT_EQ(0, InitSignDll(lib_));
        ASSERT_EQ(1, page_.GenerateRSABin());
        mp_ = File("MPISPPKG_RSA.bin");
        pretest_ = File("PRETPKG_RSA.bin");
        isp_ = File("ISPPKG_RSA.bin");
        pretestHeader_.assign(CParameterPage::kPretestHeaderSize, 0);
        page_.BuildPretestHeader(pretestHeader_.data());
        page_.BuildDramSetHeader(dramHeader_);
    }
    Bytes File(const std::string& name) {
        const std::string s = Read(kRsaBin + name);
        return Bytes(s.begin(), s.end());
    }
    std::string EfuseKeyFile() const { return Home() + "/" + kRsaBin + "DownloadefuseKey.bin"; }

    // An engine on bench drive n (port n) with the signed set; the RDT check off.
    TYXTest* Engine(int n, const Bytes& mp, const Bytes& pretest, const Bytes& isp) {
        images_.push_back(std::make_unique<Bytes[]>(3));
        Bytes* own = images_.back().get();
        own[0] = mp;
        own[1] = pretest;
        own[2] = isp;
        auto e = std::make_unique<TYXTest>();
        PortTestSetting s;
        s.drive = OpenDriveById(static_cast<uint8_t>(bench_->NumberOfDrive(n)));
        EXPECT_NE(s.drive, kInvalidDriveHandle);
        s.mpImage = own[0].data();
        s.mpSize = static_cast<int>(own[0].size());
        s.pretestImage = own[1].data();
        s.pretestSize = static_cast<int>(own[1].size());
        s.ispImage = own[2].data();
        s.ispSize = static_cast<int>(own[2].size());
        s.pretestHeader = pretestHeader_.data();
        s.dramSetHeader = dramHeader_;
        s.checkRdtOn = 0;
        e->SetTestSetting(s, n);
        e->transportType = QueryTransportType(s.drive);
        e->signedMode = 1;
        memcpy(e->selectedFlashId, kBenchFlash, 6);
        e->portList = &sink_;
        engines_.push_back(std::move(e));
        return engines_.back().get();
    }
    TYXTest* Engine(int n) { return Engine(n, mp_, pretest_, isp_); }
    std::string Cell(int port, int column) { return sink_.CellAt(port - 1, column).text; }

    const std::string kRsaBin = "File For Linux Tool/RSABin/";
    CParameterPage page_{false};
    mp::DynLib lib_;
    Bytes mp_, pretest_, isp_, pretestHeader_;
    uint8_t dramHeader_[2] = {};
    std::vector<std::unique_ptr<Bytes[]>> images_;
    mp::RecordingPortListSink sink_{16, 10};
    std::vector<std::unique_ptr<TYXTest>> engines_;
};

TEST_F(SignedSequenceTest, BlankDrivesAreProducedFromSignedImagesOverBothTunnelForms) {
    // Drive 1 on a SATA port through ATA pass-through, drive 2 behind a USB bridge through SAT;
    // both have the station's keys fused.
    BuildSignedSet();
    LoadBench("[DRIVE1]\r\nATTACH=DIRECT\r\nSTAGE=ROM\r\nEFUSEKEYS=" + EfuseKeyFile() +
              "\r\nBADBLOCKS=2\r\n"
              "[DRIVE2]\r\nATTACH=BRIDGE\r\nQUEUEING=1\r\nSTAGE=ROM\r\nEFUSEKEYS=" +
              EfuseKeyFile() + "\r\n");
    TYXTest* ata = Engine(1);
    ata->transportType = TRANSPORT_ATA;
    TYXTest* sat = Engine(2);
    ASSERT_EQ(sat->transportType, TRANSPORT_SAT);
    for (auto& e : engines_) e->Begin();
    for (auto& e : engines_) ASSERT_TRUE(mptest::WaitDone(*e));

    for (int port = 1; port <= 2; ++port) {
        SCOPED_TRACE(port);
        const TYXTest& e = *engines_[port - 1];
        EXPECT_EQ(e.stepCode, STEP_PASS) << Cell(port, COL_STATUS);
        EXPECT_EQ(Cell(port, COL_STATUS), "Pass!  Firmware: " + std::string(e.firmwareRevision));
        EXPECT_EQ(Drive(port)->Stage(), FW_MODE_ISP);
        // The identity and capacity came with the signed pretest's header.
        EXPECT_EQ(std::string(e.serialNumber), "SIGNED0001          ");
        const uint64_t configured = static_cast<uint64_t>(pretestHeader_[8]) |
                                    static_cast<uint64_t>(pretestHeader_[9]) << 8 |
                                    static_cast<uint64_t>(pretestHeader_[10]) << 16 |
                                    static_cast<uint64_t>(pretestHeader_[11]) << 24 |
                                    static_cast<uint64_t>(pretestHeader_[12]) << 32;
        ASSERT_NE(configured, 0u);
        EXPECT_EQ(e.capacity, configured);
        const uint8_t* states = e.report.stepStates;
        for (int s : {STATE_PRETEST, STATE_CHECK_PRETEST, STATE_ISP_DOWNLOAD})
            EXPECT_EQ(states[s], STAGE_PASSED) << s;
        for (int s : {STATE_CHECK_ISP_DOWNLOAD, STATE_COPY_COMPARE, STATE_QC})
            EXPECT_EQ(states[s], STAGE_NOT_RUN) << s;
        EXPECT_EQ(g_PortErrorCode[port - 1], STEP_PASS);
    }
    EXPECT_EQ(Cell(1, COL_BADBLOCK), "2");

    // Every banner in order, the signed pretest's own lines, and no check of the ISP copies.
    const std::string log = Read("Log file/TY7300_Port1.log");
    EXPECT_EQ(log.rfind("Start to F TY7300 thread !!\r\n", 0), 0u) << log;
    size_t at = 0;
    for (const char* label : {"0-1", "1", "3", "4", "5", "6", "6-1", "6-2", "7"}) {
        const std::string banner =
            std::string("\r\n ------------ STEP ") + label + " ---------------- \r\n";
        const size_t found = log.find(banner, at);
        EXPECT_NE(found, std::string::npos) << label;
        if (found != std::string::npos) at = found + banner.size();
    }
    for (const char* line : {"[DL_Pretest]: Start to DL Pretest.bin [0x27] \r\n",
                             "[DL_Pretest]: Active Pretest Code [0x66] \r\n",
                             "[DL_Pretest]: Read FlashID to check Download Pretest success or "
                             "not \r\n"})
        EXPECT_NE(log.find(line), std::string::npos) << line;
    EXPECT_EQ(log.find("Check_ISPDownloadSuccess"), std::string::npos);
    EXPECT_EQ(log.find("STEP 2 "), std::string::npos);  // no Shim in signed mode

    // Every vendor command went through the vendor ATA command: task-file commands on drive
    // 1, SAT ATA PASS-THROUGH (12) on drive 2; no command block travelled in a sector.
    for (int port = 1; port <= 2; ++port) {
        int vendorAta = 0;
        for (const auto& c : Drive(port)->Commands()) {
            if (c.ata) {
                EXPECT_EQ(port, 1);
                vendorAta += c.cdb[6] == 0xF0;
            } else {
                EXPECT_TRUE(c.cdb[0] != 0x28 && c.cdb[0] != 0x2A) << "sector I/O on port " << port;
                vendorAta += c.cdb[0] == 0xA1 && c.cdb[9] == 0xF0;
            }
        }
        EXPECT_GT(vendorAta, 20) << port;
    }
}

TEST_F(SignedSequenceTest, SignedDrivesPassQcWithTheirOwnJobSerials) {
    // The configuration's options go into the signed ISP; each port's pretest header carries
    // its job's serial, as the port worker builds it.
    g_FennixUpdateOptionToBin = 1;
    BuildSignedSet();
    LoadBench("[DRIVE1]\r\nSTAGE=ROM\r\nEFUSEKEYS=" + EfuseKeyFile() +
              "\r\n[DRIVE2]\r\nATTACH=BRIDGE\r\nSTAGE=ROM\r\nEFUSEKEYS=" + EfuseKeyFile() + "\r\n");
    const char* serials[] = {"SE2612000001", "SE2612000002"};
    Bytes headers[2];
    for (int port = 1; port <= 2; ++port) {
        PortJob job;
        job.Reset(port, nullptr);
        snprintf(job.serial, sizeof job.serial, "%s", serials[port - 1]);
        headers[port - 1].assign(kPretestHeaderBytes, 0);
        BuildPortPretestHeader(&page_, &job, headers[port - 1].data());
        Engine(port)->setting.pretestHeader = headers[port - 1].data();
    }
    for (auto& e : engines_) e->Begin();
    for (int port = 1; port <= 2; ++port) {
        TYXTest& e = *engines_[port - 1];
        ASSERT_TRUE(mptest::WaitDone(e));
        ASSERT_EQ(e.stepCode, STEP_PASS) << Cell(port, COL_STATUS);
        EXPECT_EQ(std::string(e.serialNumber), std::string(serials[port - 1]) + "        ");
    }

    // The signed sequence has no QC step: the QC of the configuration runs as a QC-only run
    // (the common sequence's QC job, still in signed mode), against each port's own serial, on
    // the drives as produced and once more after a reload.
    const std::string config = Home() + "/Config/SSD512_M2_Secure.ini";
    auto qcRun = [&](int port) {
        auto e = std::make_unique<TYXTest>();
        PortTestSetting s;
        s.drive = OpenDriveById(static_cast<uint8_t>(bench_->NumberOfDrive(port)));
        EXPECT_EQ(1, ReadQcSettings(config, &s.qcSettings, &s.qcSettings.cid, &s.qcSettings.dram));
        memcpy(s.qcSettings.serialNumber, serials[port - 1], strlen(serials[port - 1]));
        e->SetTestSetting(s, port);
        e->transportType = QueryTransportType(s.drive);
        e->qcOnly = 1;
        e->portList = &sink_;
        e->Begin();
        EXPECT_TRUE(mptest::WaitDone(*e));
        engines_.push_back(std::move(e));
        return engines_.back().get();
    };
    for (int port = 1; port <= 2; ++port) {
        SCOPED_TRACE(port);
        EXPECT_EQ(qcRun(port)->stepCode, STEP_PASS) << Cell(port, COL_STATUS);
        EXPECT_EQ(Cell(port, COL_STATUS).rfind("QC Pass!", 0), 0u) << Cell(port, COL_STATUS);
    }
    for (auto& e : engines_) CloseDriveHandle(e->setting.drive);
    engines_.clear();
    ReloadBench();
    EXPECT_EQ(qcRun(2)->stepCode, STEP_PASS) << Cell(2, COL_STATUS);

    // What the two stage headers and the signed ISP gave the drive is what the QC checks.
    const struct {
        sim::PageChange::Page page;
        uint32_t offset;
        uint8_t flip;
        int sub;
    } changes[] = {
        {sim::PageChange::kParameter, 12, 0x80, SUB_DRAM_CLOCK_MISMATCH},       // DRAM header
        {sim::PageChange::kMpParameter, 2644, 0x01, SUB_FORM_FACTOR_MISMATCH},  // pretest header
        {sim::PageChange::kCidBlock, 384 + 36, 0x10, SUB_CID_MISMATCH},         // signed ISP
    };
    for (const auto& c : changes) {
        sim::PageChange change;
        change.page = c.page;
        change.offset = c.offset;
        change.flip = c.flip;
        Drive(2)->AddPageChange(change);
        TYXTest* q = qcRun(2);
        Drive(2)->ClearPageChanges();
        EXPECT_EQ(q->stepCode, STEP_QC) << c.offset;
        EXPECT_EQ(q->subCode, c.sub) << c.offset << " " << Cell(2, COL_STATUS);
    }
}

TEST_F(SignedSequenceTest, RefusedSignaturesEndTheRunWithTheControllersStatus) {
    BuildSignedSet();
    // Key C of the fused set replaced by key B: the chip knows another key.
    Bytes otherKeys = File("DownloadefuseKey.bin");
    memcpy(otherKeys.data() + 4 + 2 * 256, otherKeys.data() + 4 + 256, 256);
    Put("bench/other_keys.bin", std::string(otherKeys.begin(), otherKeys.end()));

    auto flipped = [](Bytes image, size_t at) {
        image[at] ^= 0x01;
        return image;
    };
    const std::string fused = "EFUSEKEYS=" + EfuseKeyFile();
    struct Case {
        std::string bench;
        Bytes mp, pretest, isp;
        int stepCode, subCode;
        const char* status;
    };
    const Case cases[] = {
        // A changed payload byte: the header's digest no longer matches.
        {fused, flipped(mp_, mp_.size() - 1), pretest_, isp_, STEP_DL_MP_PACKAGE, SUB_SIGNED_STATUS,
         "Download MP Package Fail(21)/0x46, Hash Verify Fail!"},
        // A changed header byte: the signature no longer verifies.
        {fused, flipped(mp_, 40), pretest_, isp_, STEP_DL_MP_PACKAGE, SUB_SIGNED_STATUS,
         "Download MP Package Fail(21)/0x42, RSA Verify Fail!"},
        {"EFUSEKEYS=other_keys.bin", mp_, pretest_, isp_, STEP_DL_MP_PACKAGE, SUB_SIGNED_STATUS,
         "Download MP Package Fail(21)/0x41, Public Key Compare Fail!"},
        {"SIGNSTATUS=4B", mp_, pretest_, isp_, STEP_DL_MP_PACKAGE, SUB_SIGNED_STATUS,
         "Download MP Package Fail(21)/0x4B, Invalid Key!"},
        // The MP package sent where the signed pretest belongs.
        {fused, mp_, mp_, isp_, STEP_RUN_PRETEST, SUB_SIGNED_STATUS,
         "Run Pretest Fail(30)/0x50, Image Base Address Fail!"},
        {fused, mp_, flipped(pretest_, 0x20000), isp_, STEP_RUN_PRETEST, SUB_SIGNED_STATUS,
         "Run Pretest Fail(30)/0x46, Hash Verify Fail!"},
        // A refused ISP is never stored: after the reset the drive does not run it.
        {fused, mp_, pretest_, flipped(isp_, 2000), STEP_RUN_ISP, SUB_NOT_ISP_MODE,
         "Run ISP Fail(51)/(05) Not ISP Mode"},
    };
    std::string bench;
    int n = 0;
    for (const Case& c : cases)
        bench += "[DRIVE" + std::to_string(++n) + "]\r\nSTAGE=ROM\r\n" + c.bench + "\r\n";
    LoadBench(bench);
    n = 0;
    for (const Case& c : cases) Engine(++n, c.mp, c.pretest, c.isp);
    for (auto& e : engines_) e->Begin();
    for (int i = 0; i < n; ++i) {
        SCOPED_TRACE(i);
        TYXTest& e = *engines_[i];
        ASSERT_TRUE(mptest::WaitDone(e));
        EXPECT_EQ(e.stepCode, cases[i].stepCode);
        EXPECT_EQ(e.subCode, cases[i].subCode);
        EXPECT_EQ(Cell(i + 1, COL_STATUS), cases[i].status);
        EXPECT_NE(Drive(i + 1)->Stage(), FW_MODE_ISP);
    }
    // A refused MP package leaves the drive in ROM code; the pretest's refusal in the MP
    // package, with the pretest stage started and not passed.
    EXPECT_EQ(Drive(1)->Stage(), FW_MODE_ROM);
    EXPECT_EQ(Drive(6)->Stage(), FW_MODE_MPISP);
    EXPECT_EQ(engines_[5]->report.stepStates[STATE_PRETEST], STAGE_STARTED);
}

TEST_F(SignedSequenceTest, WithoutThePretestARomCodeDriveGetsTheMpPackageFirst) {
    BuildSignedSet();
    LoadBench("[DRIVE1]\r\nSTAGE=ROM\r\n[DRIVE2]\r\nSTAGE=ROM\r\nSIGNSTATUS=4B\r\n");
    for (int n = 1; n <= 2; ++n) {
        TYXTest* e = Engine(n);
        e->setting.pretestOn = 0;
        e->Begin();
        ASSERT_TRUE(mptest::WaitDone(*e));
    }
    // No pretest ran, so the ISP finds neither the header's capacity nor its identity: the
    // drive reports the flash's own capacity and still passes the size check.
    EXPECT_EQ(engines_[0]->stepCode, STEP_PASS) << Cell(1, COL_STATUS);
    const std::string log = Read("Log file/TY7300_Port1.log");
    const size_t a = log.find(" STEP 5.a ");
    const size_t b = log.find(" STEP 5.b ");
    ASSERT_NE(a, std::string::npos);
    ASSERT_NE(b, std::string::npos);
    EXPECT_NE(log.find("[DL_MP_Package]: Active MPISP Code [0x60] \r\n", a), std::string::npos);
    EXPECT_LT(log.find("[DL_ISP]: Start to DL ISP7300.bin [0x27] \r\n", a), std::string::npos);
    EXPECT_EQ(log.find("DL_Pretest"), std::string::npos);
    // The MP package refused on the way to the ISP fails under the ISP download's code.
    EXPECT_EQ(engines_[1]->stepCode, STEP_DL_ISP);
    EXPECT_EQ(Cell(2, COL_STATUS), "Download ISP Fail(40)/0x4B, Invalid Key!");
}

TEST(SignedStatusText, EveryStatusByteHasItsText) {
    const struct {
        uint8_t status;
        const char* text;
    } cases[] = {
        {0x41, "/0x41, Public Key Compare Fail!"},
        {0x42, "/0x42, RSA Verify Fail!"},
        {0x43, "/0x43, Efuse Key Program Fail!"},
        {0x44, "/0x44, Efuse Flag Program Fail!"},
        {0x45, "/0x45, Image Type ID Invalid!"},
        {0x46, "/0x46, Hash Verify Fail!"},
        {0x47, "/0x47, Efuse Key is not Blank Fail!"},
        {0x48, "/0x48, Efuse Invalid Key Flag A Program Fail!"},
        {0x49, "/0x49, Efuse Invalid Key Flag B Program Fail!"},
        {0x4A, "/0x4A, Efuse Invalid Key Flag C Program Fail!"},
        {0x4B, "/0x4B, Invalid Key!"},
        {0x4C, "/0x4C, Unlock Access Fail with PSID!"},
        {0x4D, "/0x4D, Unlock Access Fail!"},
        {0x4E, "/0x4E, Pubkey Indicator Fail!"},
        {0x4F, "/0x4F, Efuse Unlock Access Flag Program Fail!"},
        {0x50, "/0x50, Image Base Address Fail!"},
        {0x7F, "/0x7F, Unknown Fail"},
        {0x40, "/0x40, Unknown Fail"},
        {0x51, "/0x51, Unknown Fail"},
    };
    for (const auto& c : cases) {
        TYXTest e;
        memset(e.signedStatusText, 'x', sizeof e.signedStatusText);
        GetRSAStatusText(&e, c.status);
        EXPECT_EQ(std::string(e.signedStatusText), c.text) << int(c.status);
        // The result line carries it behind the step's text, with sub code 128.
        ResultTextInput in;
        in.stepCode = STEP_DL_MP_PACKAGE;
        in.subCode = SUB_SIGNED_STATUS;
        in.signedStatusText = e.signedStatusText;
        EXPECT_EQ(FormatTestResult(in), std::string("Download MP Package Fail(21)") + c.text);
    }
}

// The sequence itself over stand-in steps: which step code a failure leaves, what runs, and
// the one stop check after the RDT check.
class SignedStandInTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        g_Fennix = 1;
    }
    void TearDown() override {
        g_Fennix = 0;
        StationTest::TearDown();
    }
};

TEST_F(SignedStandInTest, StepCodesAndOrder) {
    const struct {
        const char* failing;
        int stepCode;
        const char* calls;
    } cases[] = {
        {"", STEP_PASS,
         "CompareFlashID CheckFlashCEBalace Check_RDT DoForceToROMcode DL_MP_Package DL_Pretest "
         "CheckPretest GetFirmwareMode DL_ISP DoResetCPU "
         "DoCheckISPRunning VerifyDiskSize DoGetDeviceInfo SetCapacityText"},
        {"CompareFlashID", STEP_COMPARE_FLASH_ID, "CompareFlashID"},
        {"Check_RDT", STEP_CHECK_RDT, "CompareFlashID CheckFlashCEBalace Check_RDT"},
        {"DoForceToROMcode", STEP_FORCE_ROM, nullptr},
        {"DL_MP_Package", STEP_DL_MP_PACKAGE, nullptr},
        {"DL_Pretest", STEP_RUN_PRETEST, nullptr},
        {"CheckPretest", STEP_CHECK_PRETEST, nullptr},
        {"DL_ISP", STEP_DL_ISP, nullptr},
        {"DoResetCPU", STEP_RESET_CPU, nullptr},
        {"DoCheckISPRunning", STEP_RUN_ISP, nullptr},
        {"VerifyDiskSize", STEP_VERIFY_DISK_SIZE, nullptr},
        {"DoGetDeviceInfo", STEP_GET_DEVICE_INFO, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.failing);
        mptest::FakeEngine e;
        e.firmwareMode = FW_MODE_MPISP;
        if (c.failing[0]) e.failures[c.failing] = {SUB_ACTIVE_CODE, 2};
        e.Begin();
        ASSERT_TRUE(mptest::WaitDone(e));
        EXPECT_EQ(e.stepCode, c.stepCode);
        EXPECT_EQ(e.subCode, c.failing[0] ? SUB_ACTIVE_CODE : 0);
        if (c.calls) {
            std::string calls;
            for (const auto& call : e.calls) calls += (calls.empty() ? "" : " ") + call;
            EXPECT_EQ(calls, c.calls);
        } else {
            EXPECT_EQ(e.calls.back(), c.failing);
        }
    }
    // A stop request is seen after the RDT check, and nowhere else.
    mptest::FakeEngine stopped;
    stopped.stopDuring = "Check_RDT";
    stopped.Begin();
    ASSERT_TRUE(mptest::WaitDone(stopped));
    EXPECT_EQ(stopped.stepCode, STEP_TIMEOUT);
    EXPECT_EQ(stopped.calls.back(), "Check_RDT");
    mptest::FakeEngine late;
    late.stopDuring = "DL_Pretest";
    late.Begin();
    ASSERT_TRUE(mptest::WaitDone(late));
    EXPECT_EQ(late.stepCode, STEP_PASS);
}

}  // namespace
