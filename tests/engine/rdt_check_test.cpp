// The self-test check and its report files on simulated drives that run the self-test
// firmware, and the read-back of the ISP copies a produced drive carries.
#include "engine/rdt_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/drive_handle.h"
#include "device/drive_probe.h"
#include "device/vendor_protocol.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/file_io.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"
#include "support/stage_images.h"

namespace {

using Bytes = std::vector<uint8_t>;

std::string Golden(const std::string& name) {
    std::ifstream f(mptest::SourceFolder() + "/tests/engine/golden/" + name, std::ios::binary);
    std::stringstream ss;
    ss << f.rdbuf();
    return ss.str();
}

// A drive with listed failures of every kind: SLC and TLC regions (block 100 is the first TLC
// block), an erase fail, an unknown source and a channel outside the table.
sim::RdtConfig FailingRdt(sim::RdtConfig::Outcome outcome) {
    sim::RdtConfig r;
    r.outcome = outcome;
    r.totalFails = 4;
    r.ecc = {{12, 7, 0, 33, 1, 2, 0}, {100, 255, 3, 0, 7, 3, 1}};
    r.program = {{250, 9, 1, 0, 0, 0, 1}};
    r.erase = {{99, 0, 2, 0, 1, 2, 0}, {300, 4, 9, 0, 0, 5, 1}};
    r.thresholds = {{441, 85}, {445, 10}, {446, 11}, {447, 12}, {451, 40}, {459, 50}, {491, 20}};
    return r;
}

class RdtCheckTest : public mptest::BenchTest {
protected:
    void TearDown() override {
        for (auto& e : engines_)
            if (e->setting.drive != kInvalidDriveHandle) CloseDriveHandle(e->setting.drive);
        engines_.clear();
        BenchTest::TearDown();
    }
    // Bench drive n running the self-test firmware with the outcome.
    void RdtDrive(int n, const sim::RdtConfig& rdt, int pageKiB = 16, int planes = 2) {
        sim::DriveConfig& c = Drive(n)->MutableConfig();
        c.rdt = rdt;
        c.pageKiB = pageKiB;
        c.planes = planes;
        Drive(n)->SetStage(4);
    }
    TYXTest* Engine(int n) {
        auto e = std::make_unique<TYXTest>();
        PortTestSetting s;
        s.drive = OpenDriveById(static_cast<uint8_t>(bench_->NumberOfDrive(n)));
        EXPECT_NE(s.drive, kInvalidDriveHandle);
        e->SetTestSetting(s, n);
        e->transportType = QueryTransportType(s.drive);
        ResetTestResult(e.get());
        engines_.push_back(std::move(e));
        return engines_.back().get();
    }
    bool Exists(const std::string& rel) { return mp::FileExists(Home() + "/" + rel); }

    std::vector<std::unique_ptr<TYXTest>> engines_;
};

TEST_F(RdtCheckTest, PassingDriveWritesTheReportFiles) {
    LoadBench("[DRIVE1]\r\nSERIAL=RDT0001\r\n");
    RdtDrive(1, FailingRdt(sim::RdtConfig::kPass));
    TYXTest* e = Engine(1);
    EXPECT_EQ(1, Check_RDT(e));
    EXPECT_EQ(e->subCode, 0);
    EXPECT_STREQ(e->statusText, "Check RDT");
    EXPECT_EQ(Read("RDT File/RDT0001.txt"), Golden("rdt_report.txt"));
    // 16 KiB pages on two planes: a 32 KiB result, the whole binary file.
    const sim::RdtConfig rdt = FailingRdt(sim::RdtConfig::kPass);
    const Bytes result = sim::BuildRdtResult(rdt, 32768);
    const std::string bin = Read("RDT File/RDT0001_RDT.bin");
    EXPECT_EQ(bin, std::string(result.begin(), result.end()));
}

TEST_F(RdtCheckTest, OutcomesGiveTheirCodes) {
    struct Case {
        sim::RdtConfig::Outcome outcome;
        int stage, result, subCode;
        bool files;
    };
    const Case cases[] = {
        {sim::RdtConfig::kPass, 4, 1, 0, true},
        {sim::RdtConfig::kFail, 4, 0, SUB_RDT_RESULT, true},
        {sim::RdtConfig::kNoResult, 4, 0, SUB_NO_RDT_INFO, false},
        {sim::RdtConfig::kPass, 2, 0, 0, false},  // not the self-test firmware's mode
    };
    std::string bench;
    for (int i = 1; i <= 4; ++i)
        bench += "[DRIVE" + std::to_string(i) + "]\r\nSERIAL=CASE" + std::to_string(i) + "\r\n";
    LoadBench(bench);
    int n = 0;
    for (const Case& c : cases) {
        ++n;
        sim::RdtConfig rdt;
        rdt.outcome = c.outcome;
        RdtDrive(n, rdt);
        Drive(n)->SetStage(c.stage);
        TYXTest* e = Engine(n);
        e->subCode = 99;
        EXPECT_EQ(c.result, Check_RDT(e)) << n;
        EXPECT_EQ(c.subCode, e->subCode) << n;
        const std::string name = "RDT File/CASE" + std::to_string(n);
        EXPECT_EQ(c.files, Exists(name + ".txt")) << n;
        EXPECT_EQ(c.files, Exists(name + "_RDT.bin")) << n;
    }
    EXPECT_NE(Read("RDT File/CASE2.txt").find("RDT result ==> Fail!\r\n\r\n"), std::string::npos);
}

TEST_F(RdtCheckTest, FailingCommandsGiveTheirSubCodes) {
    struct Case {
        uint8_t sub;
        int subCode;
    };
    const Case cases[] = {{0x20, SUB_READ_FLASH_ID},
                          {0x12, SUB_READ_SYSTEM_BLOCK_PAGE},
                          {0x04, SUB_READ_PARAM},
                          {0xBC, SUB_READ_RDT_RESULT},
                          {0xBD, SUB_READ_ERASE_COUNT}};
    std::string bench;
    for (int i = 1; i <= 5; ++i) bench += "[DRIVE" + std::to_string(i) + "]\r\nSTAGE=ROM\r\n";
    LoadBench(bench);
    int n = 0;
    for (const Case& c : cases) {
        sim::RdtConfig rdt = FailingRdt(sim::RdtConfig::kFail);
        rdt.failSub = c.sub;
        RdtDrive(++n, rdt);
        TYXTest* e = Engine(n);
        EXPECT_EQ(0, Check_RDT(e)) << n;
        EXPECT_EQ(c.subCode, e->subCode) << n;
        EXPECT_NE(0, e->errorClass) << n;
    }
    EXPECT_FALSE(mp::FolderExists(Home() + "/RDT File"));
}

TEST_F(RdtCheckTest, DriveSerialsNameFilesInsideTheReportFolderOnly) {
    // A blank ends the name; a serial with separators cannot climb out of "RDT File".
    LoadBench(
        "[DRIVE1]\r\nSERIAL=AB12 XYZ\r\n[DRIVE2]\r\nSERIAL=../../x\r\n"
        "[DRIVE3]\r\nSERIAL=..\\..\\y:z\r\n");
    for (int n = 1; n <= 3; ++n) {
        RdtDrive(n, FailingRdt(sim::RdtConfig::kPass));
        EXPECT_EQ(1, Check_RDT(Engine(n))) << n;
    }
    EXPECT_TRUE(Exists("RDT File/AB12.txt"));
    EXPECT_TRUE(Exists("RDT File/AB12_RDT.bin"));
    EXPECT_TRUE(Exists("RDT File/.._.._x.txt"));
    EXPECT_TRUE(Exists("RDT File/.._.._x_RDT.bin"));
    EXPECT_TRUE(Exists("RDT File/.._.._y_z.txt"));
    EXPECT_FALSE(Exists("x.txt"));
    EXPECT_FALSE(mp::FileExists(Home() + "/../x.txt"));
    EXPECT_EQ(RdtFileSerial("SN0001              "), "SN0001");
    EXPECT_EQ(RdtFileSerial(".."), "..");  // only with the suffixes does it name a file
}

TEST_F(RdtCheckTest, ResultSizeFollowsTheGeometry) {
    // 4 KiB pages, one plane: a 4 KiB result padded with zeros to the file's 32 KiB. 32 KiB
    // pages on eight planes: 256 KiB, read in pieces one command can carry. No failures: a
    // table of zeros, no bad-block lines, the erase counts all the same.
    LoadBench("[DRIVE1]\r\nSERIAL=SMALL\r\n[DRIVE2]\r\nSERIAL=LARGE\r\n");
    sim::RdtConfig clean;
    clean.outcome = sim::RdtConfig::kPass;
    RdtDrive(1, clean, 4, 1);
    RdtDrive(2, FailingRdt(sim::RdtConfig::kPass), 32, 8);
    EXPECT_EQ(1, Check_RDT(Engine(1)));
    Drive(2)->ClearCommands();
    EXPECT_EQ(1, Check_RDT(Engine(2)));

    const std::string small = Read("RDT File/SMALL_RDT.bin");
    ASSERT_EQ(small.size(), 32768u);
    const Bytes result = sim::BuildRdtResult(clean, 4096);
    EXPECT_EQ(small.substr(0, 4096), std::string(result.begin(), result.end()));
    EXPECT_EQ(small.substr(4096), std::string(32768 - 4096, '\0'));
    const std::string text = Read("RDT File/SMALL.txt");
    EXPECT_NE(text.find("CH3    000    000    000    000    000    000    000    000\r\n\r\n"
                        "<< Bad Block information >>"),
              std::string::npos);
    EXPECT_NE(text.find("Plane\r\n\r\n====="), std::string::npos);
    EXPECT_NE(text.find("00007           52\r\n"), std::string::npos);

    // The large result: four data phases of 64 KiB, each naming its first sector.
    std::vector<int> firstSectors;
    for (const auto& rec : Drive(2)->Commands())
        if (rec.direction == mp::DataDirection::kOut && rec.data.size() >= 16 &&
            rec.data[0] == vendor::kClassRead && rec.data[1] == 0xBC) {
            EXPECT_EQ(rec.data[11], 128);
            firstSectors.push_back(rec.data[2] << 8 | rec.data[3]);
        }
    EXPECT_EQ(firstSectors, (std::vector<int>{0, 128, 256, 384}));
    EXPECT_EQ(Read("RDT File/LARGE.txt"), Golden("rdt_report.txt"));
}

TEST_F(RdtCheckTest, IspReadBackReproducesTheDownloadedImage) {
    LoadBench("[DRIVE1]\r\nSTAGE=ROM\r\n[DRIVE2]\r\nSTAGE=ROM\r\n");
    ASSERT_TRUE(mp::MakeFolders(Home() + "/Log file/4810"));
    mptest::StageImages images = mptest::MakeStageImages(0x2000, 500118192);
    const Bytes& isp = images.isp;
    ASSERT_GT(isp.size(), 2080u + 4096u);
    EngineSteps steps = DefaultEngineSteps();
    steps.updatePsidMsid = [](TYXTest*) { return 1; };
    for (int n = 1; n <= 2; ++n) {
        TYXTest* e = Engine(n);
        e->setting.shimImage = images.shim.data();
        e->setting.shimSize = static_cast<int>(images.shim.size());
        e->setting.mpImage = images.mp.data();
        e->setting.mpSize = static_cast<int>(images.mp.size());
        e->setting.ispImage = images.isp.data();
        e->setting.ispSize = static_cast<int>(images.isp.size());
        e->setting.pretestOn = e->setting.checkRdtOn = e->setting.qcOn = 0;
        e->setting.copyCompareOn = 0;
        e->setting.skipCEBalance = 1;
        e->steps = &steps;
        const uint8_t benchFlash[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};
        std::memcpy(e->selectedFlashId, benchFlash, 6);
    }
    // 16 KiB pages on two planes: 48 page reads give the 768 KiB; copy 3 reads copy 2.
    Drive(2)->MutableConfig().planes = 2;
    for (auto& e : engines_) e->Begin();
    for (auto& e : engines_) ASSERT_TRUE(mptest::WaitDone(*e));
    for (auto& e : engines_) ASSERT_EQ(e->stepCode, STEP_PASS) << e->subCode;

    Bytes expect(kIspReadBackData, 0);
    std::memcpy(expect.data(), isp.data() + 2080,
                std::min<size_t>(isp.size() - 2080, expect.size()));
    Bytes out(kIspReadBackHead + kIspReadBackData, 0xEE);
    Drive(2)->ClearCommands();
    EXPECT_EQ(1, ReadISPFromDevice(engines_[1]->setting.drive, out.data(), 3));
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), out.begin() + kIspReadBackHead));
    int pageReads = 0;
    for (const auto& rec : Drive(2)->Commands())
        if (rec.direction == mp::DataDirection::kOut && rec.data.size() >= 16 &&
            rec.data[0] == vendor::kClassRead && rec.data[1] == 0x12) {
            ++pageReads;
            EXPECT_EQ(rec.data[3], 5);  // copy 2's block
        }
    EXPECT_EQ(pageReads, 1 + 48);
    const std::string file = Read("Log file/4810/ReadISP3.bin");
    ASSERT_EQ(file.size(), static_cast<size_t>(kIspReadBackData));
    EXPECT_EQ(0, std::memcmp(file.data(), out.data(), file.size()));

    // A drive in ROM code has no parameter page: nothing is read and no file written.
    Drive(1)->SetStage(0);
    EXPECT_EQ(0, ReadISPFromDevice(engines_[0]->setting.drive, out.data(), 1));
    EXPECT_FALSE(Exists("Log file/4810/ReadISP1.bin"));
}

}  // namespace
