// The self-test check and its report files on simulated drives that run the self-test
// firmware, and the read-back of the ISP copies a produced drive carries.
#include "engine/rdt_check.h"

#include <gtest/gtest.h>

#include <cstring>
#include <fstream>
#include <list>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "device/drive_handle.h"
#include "device/drive_probe.h"
#include "device/switch_block.h"
#include "device/vendor_commands.h"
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
        for (auto& e : engines_) {
            ClosePortLog(e->logFile);
            if (e->setting.drive != kInvalidDriveHandle) CloseDriveHandle(e->setting.drive);
        }
        engines_.clear();
        g_ENDEBUGLOG = 0;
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

    // Runs the production sequence on an engine for each of the bench's first `count` drives,
    // so that every drive holds the ISP image in both copies. Each engine gets a read-back
    // buffer of the image's length, a configuration file and an open port log.
    void Produce(int count) {
        images_ = mptest::MakeStageImages(0x2000, 500118192);
        steps_ = DefaultEngineSteps();
        steps_.updatePsidMsid = [](TYXTest*) { return 1; };
        ASSERT_TRUE(mp::MakeFolders(Home() + "/Log file/4810"));
        for (int n = 1; n <= count; ++n) {
            TYXTest* e = Engine(n);
            e->setting.shimImage = images_.shim.data();
            e->setting.shimSize = static_cast<int>(images_.shim.size());
            e->setting.mpImage = images_.mp.data();
            e->setting.mpSize = static_cast<int>(images_.mp.size());
            isps_.push_back(images_.isp);
            e->setting.ispImage = isps_.back().data();
            e->setting.ispSize = static_cast<int>(images_.isp.size());
            readBacks_.emplace_back(images_.isp.size(), 0xEE);
            e->setting.readBackIsp = readBacks_.back().data();
            e->setting.pretestOn = e->setting.checkRdtOn = e->setting.qcOn = 0;
            e->setting.copyCompareOn = 0;
            e->setting.skipCEBalance = 1;
            e->steps = &steps_;
            const uint8_t benchFlash[6] = {0x98, 0x3C, 0x98, 0xB3, 0x76, 0xF2};
            std::memcpy(e->selectedFlashId, benchFlash, 6);
        }
        for (auto& e : engines_) e->Begin();
        for (auto& e : engines_) ASSERT_TRUE(mptest::WaitDone(*e));
        g_ENDEBUGLOG = 1;
        for (auto& e : engines_) {
            ASSERT_EQ(e->stepCode, STEP_PASS) << e->subCode;
            e->configPath = Home() + "/Config/port" + std::to_string(e->setting.port) + ".ini";
            Put("Config/port" + std::to_string(e->setting.port) + ".ini", "[TEST]\r\n");
            e->logFile = CreatePortLog(Home(), e->setting.port);
        }
    }
    // The image's bytes the copies' data pages hold: from 2080 on, at most 768 KiB.
    Bytes IspData() const {
        const size_t n = std::min<size_t>(images_.isp.size() - 2080, kIspReadBackData);
        return Bytes(images_.isp.begin() + 2080, images_.isp.begin() + 2080 + n);
    }
    std::string Text(const Bytes& b) { return std::string(b.begin(), b.end()); }

    std::vector<std::unique_ptr<TYXTest>> engines_;
    mptest::StageImages images_;
    EngineSteps steps_;
    std::list<Bytes> isps_, readBacks_;  // per engine; a list keeps their addresses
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
        // Not the self-test firmware's mode: the drive has no RDT result, and says why.
        {sim::RdtConfig::kPass, 2, 0, SUB_RDT_NOT_SELFTEST_FW, false},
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
    ResultTextInput text;
    text.stepCode = STEP_CHECK_RDT;
    text.subCode = SUB_RDT_NOT_SELFTEST_FW;
    EXPECT_EQ("Check RDT Fail(11)/(FD) Drive Not Running RDT Firmware", FormatTestResult(text));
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
    // 16 KiB pages on two planes: 48 page reads give the 768 KiB; copy 3 reads copy 2.
    Drive(2)->MutableConfig().planes = 2;
    Produce(2);
    const Bytes& isp = images_.isp;
    ASSERT_GT(isp.size(), 2080u + 4096u);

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

// The vendor command blocks of one sub-command the drive was sent since its last clear.
std::vector<Bytes> CommandBlocks(sim::SimDrive& d, uint8_t sub) {
    std::vector<Bytes> out;
    for (const auto& rec : d.Commands())
        if (rec.direction == mp::DataDirection::kOut && rec.data.size() >= 16 &&
            rec.data[0] == vendor::kClassRead && rec.data[1] == sub)
            out.emplace_back(rec.data.begin(), rec.data.begin() + 16);
    return out;
}

TEST_F(RdtCheckTest, ReadIspComparesBothCopiesWithTheImage) {
    // Drive 1: 4 KiB pages on two planes, so the image spans several pages and both planes.
    // Drive 2: the dies come from the configuration's CE restrictions (2 CEs on 4 channels).
    LoadBench("[DRIVE1]\r\nSTAGE=ROM\r\n[DRIVE2]\r\nSTAGE=ROM\r\n");
    Drive(1)->MutableConfig().pageKiB = 4;
    Produce(2);
    const Bytes data = IspData();
    ASSERT_GT(data.size(), 2u * 4096u);
    Put("Config/port2.ini",
        "[TEST]\r\nAdjustChannelCE=1\r\n[CID]\r\nRestrictCH0CE=3\r\nRestrictCH1CE=3\r\n"
        "RestrictCH2CE=0x103\r\nRestrictCH3CE=3\r\n");

    TYXTest* e = engines_[0].get();
    Drive(1)->ClearCommands();
    e->subCode = 99;
    EXPECT_EQ(1, Read_ISP(e));
    EXPECT_EQ(0, e->subCode);
    EXPECT_STREQ(e->statusText, "Read ISP");
    EXPECT_EQ(Bytes(readBacks_.front().begin(), readBacks_.front().begin() + data.size()), data);
    EXPECT_EQ(Read("Log file/4810/ReadISP_1.bin"), Text(data));
    EXPECT_EQ(Read("Log file/4810/ReadISP_2.bin"), Text(data));
    // Copies in blocks 4 and 5 over 8 dies of 4 channels: physical block 0 of CE 1, channels
    // 0 and 1; planes alternate in the read mode, each read a page and one spare sector.
    const std::string log = Read("Log file/TY7300_Port1.log");
    EXPECT_NE(log.find("[Read_ISP]: Start to Read ISP7300 [0x0A] \r\n"
                       "[Read_ISP1]: PhyBlock : 0x0  PhyCE : 0x1 PhyCH : 0x0\r\n"
                       "[Read_ISP2]: PhyBlock : 0x0  PhyCE : 0x1 PhyCH : 0x1\r\n"),
              std::string::npos);
    const std::vector<Bytes> reads = CommandBlocks(*Drive(1), 0x0A);
    const size_t perCopy = (data.size() + 4095) / 4096;
    ASSERT_EQ(reads.size(), 2 * perCopy);
    for (size_t i = 0; i < reads.size(); ++i) {
        const Bytes& b = reads[i];
        const size_t k = i % perCopy;
        EXPECT_EQ(b[2] << 8 | b[3], 0) << i;
        EXPECT_EQ(b[7] << 8 | b[4], static_cast<int>(k / 2 + 1)) << i;
        EXPECT_EQ(b[8], k % 2 ? 0x51 : 0x11) << i;
        EXPECT_EQ(b[10], i < perCopy ? 0x08 : 0x09) << i;
        EXPECT_EQ(b[11], 9) << i;
    }

    // In ROM code the layout comes from the pretest header of the first information block.
    Drive(2)->SetStage(0);
    Drive(2)->ClearCommands();
    EXPECT_EQ(1, Read_ISP(engines_[1].get()));
    EXPECT_EQ(0, engines_[1]->subCode);
    EXPECT_TRUE(CommandBlocks(*Drive(2), 0x04).empty());
    const std::vector<Bytes> header = CommandBlocks(*Drive(2), 0x12);
    ASSERT_EQ(header.size(), 1u);
    EXPECT_EQ(header[0][3], 2);  // the first information block
    EXPECT_EQ(header[0][8], 1);
    EXPECT_EQ(header[0][10], 2);
}

TEST_F(RdtCheckTest, ReadIspMismatchNamesTheCopyAndKeepsBothSides) {
    LoadBench("[DRIVE1]\r\nSTAGE=ROM\r\n[DRIVE2]\r\nSTAGE=ROM\r\n");
    Produce(2);
    const Bytes data = IspData();
    // The image in the engine no longer matches what drive 1 carries: copy 1 already differs.
    isps_.front()[2080 + 100] ^= 0xFF;
    EXPECT_EQ(0, Read_ISP(engines_[0].get()));
    EXPECT_EQ(SUB_READ_ISP1_COMPARE, engines_[0]->subCode);
    Bytes changed = data;
    changed[100] ^= 0xFF;
    EXPECT_EQ(Read("Log file/4810/ISP_ori.bin"), Text(changed));
    EXPECT_EQ(Read("Log file/4810/ReadISP_1_Mismatch.bin"), Text(data));
    for (const char* f : {"ReadISP_1.bin", "ReadISP_2.bin", "ReadISP_2_Mismatch.bin"})
        EXPECT_FALSE(Exists(std::string("Log file/4810/") + f)) << f;

    // Drive 2's second copy reads back with its first byte changed.
    Drive(2)->MutableConfig().ispCopyCorrupt = 2;
    EXPECT_EQ(0, Read_ISP(engines_[1].get()));
    EXPECT_EQ(SUB_READ_ISP2_COMPARE, engines_[1]->subCode);
    changed = data;
    changed[0] ^= 0x5A;
    EXPECT_EQ(Read("Log file/4810/ReadISP_1.bin"), Text(data));
    EXPECT_EQ(Read("Log file/4810/ISP_ori.bin"), Text(data));
    EXPECT_EQ(Read("Log file/4810/ReadISP_2_Mismatch.bin"), Text(changed));
    EXPECT_FALSE(Exists("Log file/4810/ReadISP_2.bin"));
}

TEST_F(RdtCheckTest, ReadIspFailuresGiveTheirSubCodes) {
    // Drive 1 carries the ISP; drive 2 never had one, so it knows no information block.
    LoadBench("[DRIVE1]\r\nSTAGE=ROM\r\n[DRIVE2]\r\nSTAGE=ROM\r\n");
    Produce(1);
    struct Case {
        int drive;
        std::vector<uint8_t> reject;
        std::string config;
        int subCode;
        bool errorClass;
    };
    const Case cases[] = {
        {1, {0x20}, "", SUB_READ_FLASH_ID, true},
        {1, {0x04}, "", SUB_READ_PARAM, true},
        {2, {}, "", SUB_READ_PARAM, false},  // no page size
        {1, {}, "[TEST]\r\nAdjustChannelCE=1\r\n", SUB_CHANNEL_DIE_ZERO, false},
        {1, {0x0A}, "", SUB_READ_FLASH, true},
    };
    TYXTest* second = Engine(2);
    Bytes readBack(images_.isp.size());
    second->setting.ispImage = isps_.front().data();
    second->setting.ispSize = static_cast<int>(images_.isp.size());
    second->setting.readBackIsp = readBack.data();
    for (const Case& c : cases) {
        TYXTest* e = engines_[c.drive - 1].get();
        Drive(c.drive)->MutableConfig().rejectSubs = c.reject;
        e->configPath = Home() + "/Config/case.ini";
        Put("Config/case.ini", c.config);
        EXPECT_EQ(0, Read_ISP(e)) << c.subCode;
        EXPECT_EQ(c.subCode, e->subCode);
        EXPECT_EQ(c.errorClass, e->errorClass != 0) << c.subCode;
    }
    // Nothing was compared, so no copy was kept or reported as different.
    for (const char* f : {"ISP_ori.bin", "ReadISP_1.bin", "ReadISP_1_Mismatch.bin"})
        EXPECT_FALSE(Exists(std::string("Log file/4810/") + f)) << f;
}

TEST_F(RdtCheckTest, SuperBlockPageIsReadFromTheNamedPage) {
    LoadBench("[DRIVE1]\r\nSTAGE=ROM\r\n");
    uint8_t parameter[512] = {};
    parameter[32] = 0x34;
    parameter[33] = 0x12;
    parameter[129] = 7;
    TYXTest* e = Engine(1);
    Drive(1)->ClearCommands();
    TransportStatus st = {};
    uint8_t out[1024];
    std::memset(out, 0xEE, sizeof out);
    EXPECT_EQ(1, ReadSuperBlockPage(&st, e->setting.drive, parameter, out));
    const std::vector<Bytes> reads = CommandBlocks(*Drive(1), 0x0A);
    ASSERT_EQ(reads.size(), 1u);
    // Block 1234h big-endian, page 7 itself, a plain read of two sectors, nothing else set.
    EXPECT_EQ(Bytes(reads[0].begin() + 2, reads[0].end()),
              (Bytes{0x12, 0x34, 7, 0, 0, 0, 0x11, 0, 0, 2, 0, 0, 0, 0}));
    // The simulated flash answers a plain page with a pattern of block, page and position.
    for (int i = 0; i < 1024; ++i) ASSERT_EQ(out[i], sim::FlashPageByte(0x1234, 7, 0, i)) << i;

    Drive(1)->MutableConfig().rejectSubs = {0x0A};
    EXPECT_EQ(0, ReadSuperBlockPage(&st, e->setting.drive, parameter, out));
}

TEST_F(RdtCheckTest, RdtLayoutFileListsLaterBadBlocksPerEnabledDie) {
    // Channels 0, 2 and 3, CEs 0, 1 and 7; two planes. The erase fail on channel 5 and the
    // program fail of channel 0 CE 0 on plane 1 show where they belong or nowhere.
    const Bytes result = sim::BuildRdtResult(FailingRdt(sim::RdtConfig::kFail), 4096);
    EXPECT_EQ(1, WriteRdtReport(nullptr, result.data(), 4096, 0x0D, 0x83, 2, "RDT0001 SPARE"));
    EXPECT_EQ(Read("RDT File/RDT0001.rdt"), Golden("rdt_layout.rdt"));

    // Entries beyond the result are not read: the two ECC fails only; the serial stays inside.
    EXPECT_EQ(1, WriteRdtReport(nullptr, result.data(), 64 + 2 * 32, 0x04, 0x02, 2, "../../x"));
    EXPECT_EQ(Read("RDT File/.._.._x.rdt"),
              "CH=2\r\nCE=1\r\nFactorybad=0\r\nFBText=\r\nLaterbad=1\r\nEFText=\r\nPFText=\r\n"
              "ECCText=0024, \r\n\r\n");

    // A folder in the file's place: the operator is told.
    ASSERT_TRUE(mp::MakeFolders(Home() + "/RDT File/BLOCKED.rdt"));
    EXPECT_EQ(0, WriteRdtReport(nullptr, result.data(), 4096, 1, 1, 1, "BLOCKED"));
    const auto shown = messages_.Entries();
    ASSERT_EQ(shown.size(), 1u);
    EXPECT_EQ(shown[0].text, "It can't create RDT file!!");
    EXPECT_EQ(shown[0].caption, "ERROR");
}

}  // namespace
