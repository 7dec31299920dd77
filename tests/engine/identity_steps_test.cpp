// The identity steps and the maintenance modes on simulated drives.
#include "engine/identity_steps.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "device/drive_handle.h"
#include "device/drive_probe.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "device/vendor_commands.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/clock.h"
#include "platform/ui_bridge.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"

namespace {

int FailingReset(TYXTest* e) {
    e->subCode = SUB_TEST_UNIT_READY;
    return 0;
}

bool Sent(const sim::SimDrive& d, const std::string& command) {
    for (const auto& line : d.ControllerLog())
        if (line.rfind(command, 0) == 0) return true;
    return false;
}

std::string Text(const uint8_t* p, size_t n) {
    return std::string(reinterpret_cast<const char*>(p), n);
}

class IdentityBenchTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        Put("Log file/4810/.keep", "");
        g_ENDEBUGLOG = 1;
        for (int i = 0; i < 10; ++i) g_ListColumnIndex[i] = i;
        steps_ = DefaultEngineSteps();
    }
    void TearDown() override {
        for (auto& e : engines_) {
            ClosePortLog(e->logFile);
            CloseDriveHandle(e->setting.drive);
        }
        engines_.clear();
        g_ENDEBUGLOG = 0;
        g_SkipFillPSID = 0;
        BenchTest::TearDown();
    }
    // An engine on bench drive n with the job's identity: serial, model and a 16-digit WWN.
    TYXTest& Engine(int index) {
        auto e = std::make_unique<TYXTest>();
        const DriveHandle drive = OpenDriveById(static_cast<uint8_t>(bench_->NumberOfDrive(index)));
        EXPECT_NE(drive, kInvalidDriveHandle);
        PortTestSetting setting;
        setting.drive = drive;
        e->SetTestSetting(setting, index);
        e->transportType = QueryTransportType(drive);
        e->logFile = CreatePortLog(Home(), index);
        e->portList = &sink_;
        e->steps = &steps_;
        e->configPath = Put("Config/identity.ini", config_);
        snprintf(e->targetSerial, sizeof e->targetSerial, "SN%04d", index);
        snprintf(e->targetModel, sizeof e->targetModel, "TYX NEW MODEL %d", index);
        snprintf(e->targetWWN, sizeof e->targetWWN, "5001B448B9F0%04X", index);
        e->modelGiven = 1;
        e->wwnFromList = 1;
        engines_.push_back(std::move(e));
        return *engines_.back();
    }
    // The IDENTIFY data the drive now answers with.
    void Identify(TYXTest& e, uint8_t* out) {
        TransportStatus st{};
        ASSERT_TRUE(ReadIDTable(&st, e.setting.drive, out, e.transportType));
    }
    std::string PortLog(int port) {
        return Read("Log file/TY7300_Port" + std::to_string(port) + ".log");
    }

    std::string config_ = "[CID]\r\nTCG=1\r\nPSID=CONFIGPSID0123456789\r\nMSID=CONFIGMSID\r\n";
    EngineSteps steps_;
    mp::RecordingPortListSink sink_{16, 10};
    std::vector<std::unique_ptr<TYXTest>> engines_;
};

TEST_F(IdentityBenchTest, IdTableUpdateIsReadBackAfterTheReset) {
    LoadBench("[DRIVE1]\r\nSTAGE=ISP\r\nSERIAL=OLDSERIAL\r\n");
    auto& e = Engine(1);
    ASSERT_EQ(UpdateIDTable(&e), 1) << e.subCode;
    uint8_t id[512];
    Identify(e, id);
    char serial[20], model[40];
    uint8_t wwn[16];
    GetIdentifySerial(id, serial);
    GetIdentifyModel(id, model);
    GetIdentifyWWN(id, wwn);
    EXPECT_EQ(std::string(serial, 20), std::string("SN0001") + std::string(14, '\0'));
    EXPECT_EQ(std::string(model, 15), "TYX NEW MODEL 1");
    const uint8_t expected[16] = {0x50, 0x01, 0xB4, 0x48, 0xB9, 0xF0, 0x00, 0x01};
    EXPECT_EQ(0, memcmp(wwn, expected, 16));

    // The next run finds the drive with its new identity.
    ClosePortLog(e.logFile);
    CloseDriveHandle(e.setting.drive);
    engines_.clear();
    ReloadBench();
    auto& again = Engine(1);
    char back[20];
    ASSERT_EQ(ReadIDTableSerial(&again, back), 1);
    EXPECT_EQ(std::string(back, 6), "SN0001");
}

TEST_F(IdentityBenchTest, UpdateBlockLayout) {
    TYXTest e;
    snprintf(e.targetSerial, sizeof e.targetSerial, "ABCDEFGHIJKLMNOPQRST");
    snprintf(e.targetWWN, sizeof e.targetWWN, "5001B448B9F01234");
    e.wwnFromList = 1;
    uint8_t block[1024], wwn[16];
    ASSERT_EQ(BuildIDTableUpdate(&e, block, wwn), 1);
    EXPECT_EQ(block[0], 0x11);  // serial and WWN, no model
    EXPECT_EQ(Text(block + 16, 20), "ABCDEFGHIJKLMNOPQRST");
    EXPECT_EQ(Text(block + 48, 40), std::string(40, '\0'));
    const uint8_t eight[16] = {0x50, 0x01, 0xB4, 0x48, 0xB9, 0xF0, 0x12, 0x34};
    EXPECT_EQ(0, memcmp(block + 160, eight, 16));  // bytes 168..175 stay 0
    uint8_t sealed[1024];
    memcpy(sealed, block, 1024);
    sim::SealIdUpdate(sealed);
    EXPECT_EQ(0, memcmp(sealed, block, 1024));  // the digest the controller checks

    // The controller refuses a block whose digest does not hold.
    LoadBench("[DRIVE1]\r\nSTAGE=ISP\r\n");
    auto& d = Engine(1);
    block[20] ^= 1;
    TransportStatus st{};
    EXPECT_EQ(WriteIDTable(&st, d.setting.drive, block, d.transportType), 0);
    EXPECT_EQ(Drive(1)->ControllerLog().back(), "rejected: ID table digest");
}

TEST_F(IdentityBenchTest, UpdateIdTableFailures) {
    LoadBench(
        "[DRIVE1]\r\nSTAGE=ROM\r\n"
        "[DRIVE2]\r\nSTAGE=MPISP\r\n"
        "[DRIVE3]\r\nSTAGE=ISP\r\nREJECT=37\r\n"
        "[DRIVE4]\r\nSTAGE=ISP\r\nIDFAULT=IGNOREUPDATE\r\n"
        "[DRIVE5]\r\nSTAGE=ISP\r\n"
        "[DRIVE6]\r\nSTAGE=ISP\r\n"
        "[DRIVE7]\r\nSTAGE=ISP\r\nREJECT=3F\r\n"
        "[DRIVE8]\r\nSTAGE=ISP\r\nFAULT1=gone at=1 count=1000\r\n"
        "[DRIVE9]\r\nSTAGE=ISP\r\n"
        "[DRIVE10]\r\nSTAGE=ISP\r\nIDFAULT=IGNOREMODEL\r\n"
        "[DRIVE11]\r\nSTAGE=ISP\r\nIDFAULT=HALFMODEL\r\n");
    const struct {
        int drive;
        int subCode;
        bool sent;  // the update reached the controller
        const char* what;
    } cases[] = {
        {1, SUB_NOT_ISP_CODE, false, "ROM code"},
        {2, SUB_NOT_ISP_CODE, false, "MP package"},
        {3, SUB_MODIFY_ID_TABLE, true, "write refused"},
        {4, SUB_MODIFY_SN, true, "update not applied"},
        {5, SUB_MODIFY_WWN, false, "malformed WWN"},
        {6, SUB_MODIFY_SN, false, "serial without its terminator"},
        {7, SUB_READ_ID_TABLE, true, "read-back refused"},
        {8, SUB_READ_FLASH_ID, false, "drive gone"},
        {9, SUB_CMD_168, true, "reset failed"},
        {10, SUB_MODIFY_MODEL, true, "serial applied, model not"},
        {11, SUB_MODIFY_MODEL, true, "model applied up to its 20th character"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto& e = Engine(c.drive);
        if (c.drive == 5) snprintf(e.targetWWN, sizeof e.targetWWN, "5001B448Z9F01234");
        if (c.drive == 6) memset(e.targetSerial, 'S', sizeof e.targetSerial);
        if (c.drive == 11)
            snprintf(e.targetModel, sizeof e.targetModel, "TYX NEW MODEL 11 OF FORTY CHARACTERS");
        if (c.drive == 9) {
            static EngineSteps failing = DefaultEngineSteps();
            failing.resetCpu = FailingReset;
            e.steps = &failing;
        }
        EXPECT_EQ(UpdateIDTable(&e), 0);
        EXPECT_EQ(e.subCode, c.subCode);
        EXPECT_EQ(Sent(*Drive(c.drive), "F1 37"), c.sent);
        // Applied, but not read back or not all of it.
        EXPECT_EQ(Drive(c.drive)->Identity().haveSerial, c.drive == 7 || c.drive >= 10);
    }
    EXPECT_EQ(engines_[7]->errorClass, ERRCLASS_NO_DEVICE);
    EXPECT_EQ(sink_.CellAt(0, COL_STATUS).text, "Update IDTable");
}

TEST_F(IdentityBenchTest, PsidAndMsidInAChangerRun) {
    LoadBench("[DRIVE1]\r\nSTAGE=ISP\r\n[DRIVE2]\r\nSTAGE=ISP\r\n");
    auto& job = Engine(1);
    job.psidChangerMode = 1;
    job.psidGiven = 1;
    memcpy(job.targetPSID, "JOBPSID-0123456789ABCDEFGHIJKLMN", 32);
    ASSERT_EQ(UpdatePSIDMSID(&job), 1) << job.subCode << " " << job.errorClass;
    EXPECT_EQ(sink_.CellAt(0, COL_STATUS).text, "Update PSID");
    const auto id = Drive(1)->Identity();
    EXPECT_EQ(Text(id.psid, 32), "JOBPSID-0123456789ABCDEFGHIJKLMN");
    EXPECT_EQ(Text(id.psid + 32, 10), "CONFIGMSID");
    EXPECT_EQ(id.psid[42], 0xFF);
    EXPECT_EQ(id.psid[511], 0xFF);

    // A configuration PSID of 20 characters: its terminator and zeros fill the 32 bytes.
    auto& config = Engine(2);
    config.psidChangerMode = 1;
    ASSERT_EQ(UpdatePSIDMSID(&config), 1);
    const auto id2 = Drive(2)->Identity();
    EXPECT_EQ(Text(id2.psid, 32), "CONFIGPSID0123456789" + std::string(12, '\0'));

    // The secrets reach neither the port log nor the debug output.
    for (int port : {1, 2}) {
        const std::string log = PortLog(port);
        EXPECT_EQ(log.find("PSID0123"), std::string::npos) << log;
        EXPECT_EQ(log.find("CONFIGMSID"), std::string::npos) << log;
    }
    for (const auto& line : debug_.Lines()) {
        EXPECT_EQ(line.find("PSID0123"), std::string::npos) << line;
        EXPECT_EQ(line.find("CONFIGMSID"), std::string::npos) << line;
    }
}

TEST_F(IdentityBenchTest, PsidSkippedOutsideChangerRunsWithoutTcg) {
    LoadBench("[DRIVE1]\r\nSTAGE=ISP\r\n");
    const struct {
        const char* config;
        int skipFill, pretestOn;
        bool runs;
    } cases[] = {
        {"[CID]\r\nTCG=0\r\nPSID=X\r\n", 0, 1, false},
        {"[CID]\r\nTCG=1\r\nPSID=X\r\n", 1, 1, false},
        {"[CID]\r\nTCG=1\r\nPSID=X\r\n", 0, 0, false},
        {"[CID]\r\nTCG=1\r\nPSID=X\r\n", 0, 1, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.config);
        config_ = c.config;
        auto& e = Engine(1);
        e.setting.pretestOn = c.pretestOn;
        g_SkipFillPSID = c.skipFill;
        sink_.SetCellText(0, COL_STATUS, "before");
        Drive(1)->ClearCommands();
        EXPECT_EQ(UpdatePSIDMSID(&e), 1);
        EXPECT_EQ(sink_.CellAt(0, COL_STATUS).text, c.runs ? "Update PSID/MSID" : "before");
        EXPECT_EQ(Drive(1)->Commands().empty(), !c.runs);
    }
}

TEST_F(IdentityBenchTest, PsidFailures) {
    LoadBench(
        "[DRIVE1]\r\nSTAGE=ISP\r\nTCG=0\r\n"
        "[DRIVE2]\r\nSTAGE=ISP\r\nREJECT=12\r\n"
        "[DRIVE3]\r\nSTAGE=ISP\r\nREJECT=CC\r\n"
        "[DRIVE4]\r\nSTAGE=ISP\r\nIDFAULT=PSIDSTATUS\r\n"
        "[DRIVE5]\r\nSTAGE=ISP\r\nIDFAULT=KEEPOLDPSID\r\n"
        "[DRIVE6]\r\nSTAGE=ISP\r\nIDFAULT=KEEPOLDPSID\r\n"
        "[DRIVE7]\r\nSTAGE=ISP\r\nREJECT=CD\r\n"
        "[DRIVE8]\r\nSTAGE=ISP\r\n"
        "[DRIVE9]\r\nSTAGE=ISP\r\n"
        "[DRIVE10]\r\nSTAGE=ISP\r\nIDFAULT=IGNOREMODEL\r\n"
        "[DRIVE11]\r\nSTAGE=ISP\r\nIDFAULT=HALFMODEL\r\n");
    // Drives 8 and 9 hold the job's PSID with another MSID; then they stop taking writes.
    for (int d : {8, 9}) {
        auto& e = Engine(d);
        e.psidGiven = e.msidGiven = 1;
        memcpy(e.targetPSID, "SAMEPSID", 9);
        memcpy(e.targetMSID, "OLDMSID", 8);
        ASSERT_EQ(UpdatePSIDMSID(&e), 1);
        Drive(d)->MutableConfig().identityFaults = "KEEPOLDPSID";
    }
    const struct {
        int drive;
        int psidGiven, msidGiven;
        int subCode, detail;
        bool sent;  // the sector reached the controller
    } cases[] = {
        {1, 0, 0, SUB_NOT_SUPPORT_TCG, 0, false}, {2, 0, 0, SUB_GET_CID, 0, false},
        {3, 0, 0, SUB_WRITE_PSID_MSID, 0, true},  {4, 0, 0, SUB_UPDATE_PSID_MSID, 5, true},
        {5, 1, 0, SUB_UPDATE_PSID_MSID, 6, true}, {6, 0, 0, SUB_UPDATE_PSID_MSID, 7, true},
        {7, 0, 0, SUB_GET_PSID_MSID, 0, true},    {8, 1, 1, SUB_UPDATE_PSID_MSID, 8, true},
        {9, 1, 0, SUB_UPDATE_PSID_MSID, 9, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        Drive(c.drive)->ClearCommands();
        auto& e = Engine(c.drive);
        e.psidChangerMode = 1;
        e.psidGiven = c.psidGiven;
        e.msidGiven = c.msidGiven;
        memcpy(e.targetPSID, "SAMEPSID", 9);
        memcpy(e.targetMSID, "NEWMSID", 8);
        EXPECT_EQ(UpdatePSIDMSID(&e), 0);
        EXPECT_EQ(e.subCode, c.subCode);
        if (c.detail) {
            EXPECT_EQ(e.errorClass, c.detail);
        }
        if (c.drive != 8 && c.drive != 9) {
            EXPECT_EQ(Sent(*Drive(c.drive), "F1 CC"), c.sent);
        }
    }
}

TEST_F(IdentityBenchTest, PpidIsWrittenAndCompared) {
    LoadBench(
        "[DRIVE1]\r\nSTAGE=ISP\r\n"
        "[DRIVE2]\r\nSTAGE=ISP\r\nREJECT=19\r\n"
        "[DRIVE3]\r\nSTAGE=ISP\r\nIDFAULT=PPIDCORRUPT\r\n");
    const int expected[] = {0, SUB_WRITE_PPID, SUB_PPID_MISMATCH};
    for (int d = 1; d <= 3; ++d) {
        SCOPED_TRACE(d);
        auto& e = Engine(d);
        memcpy(e.targetPPID, "PPID-0123456789-ABCDEFGH", 24);
        EXPECT_EQ(DoWritePPID(&e), expected[d - 1] == 0 ? 1 : 0);
        EXPECT_EQ(e.subCode, expected[d - 1]);
    }
    const auto id = Drive(1)->Identity();
    EXPECT_EQ(Text(id.ppid, 24), "PPID-0123456789-ABCDEFGH");
    EXPECT_EQ(Text(id.ppid + 24, 488), std::string(488, ' '));
}

TEST_F(IdentityBenchTest, EraseSystemBlockReturnsTheDriveToRomCode) {
    LoadBench(
        "[DRIVE1]\r\nSTAGE=ISP\r\nSERIAL=ERASEME\r\nFIRMWARE=ROMFW\r\nCAPACITY=5000000000\r\n"
        "[DRIVE2]\r\nSTAGE=ROM\r\n"
        "[DRIVE3]\r\nSTAGE=MPISP\r\n");
    for (int d = 1; d <= 3; ++d) {
        SCOPED_TRACE(d);
        auto& e = Engine(d);
        ASSERT_EQ(EraseSystemBlock(&e), 1) << e.subCode;
        const auto erased = Drive(d)->Identity().erasedBlocks;
        ASSERT_EQ(erased.size(), 10u);
        for (int b = 0; b < 10; ++b) EXPECT_EQ(erased[b], b);
        EXPECT_EQ(Drive(d)->Stage(), 0);
    }
    auto& e = *engines_[0];
    EXPECT_EQ(std::string(e.serialNumber), "ERASEME" + std::string(13, ' '));
    EXPECT_EQ(std::string(e.firmwareRevision), "ROMFW   ");
    // From a ROM-code reply: bytes 20..23 only.
    EXPECT_EQ(e.capacity, 5000000000ull & 0xFFFFFFFFull);
    EXPECT_EQ(PortLog(1),
              "[EraseSystemBlock]: Start to issue command [0x20] \r\n"
              "[DoResetCPU]: Send Reset CPU CMD [0x2C]\r\n"
              "[DoResetCPU]: Do Test Unit ready Loop\r\n");
}

TEST_F(IdentityBenchTest, MaintenanceFailures) {
    LoadBench(
        "[DRIVE1]\r\nSTAGE=ISP\r\nREJECT=0C\r\n"
        "[DRIVE2]\r\nSTAGE=ISP\r\n"
        "[DRIVE3]\r\nSTAGE=MPISP\r\n"
        "[DRIVE4]\r\nSTAGE=ISP\r\nREJECT=12\r\n"
        "[DRIVE5]\r\nSTAGE=ISP\r\nREJECT=0D\r\n"
        "[DRIVE6]\r\nSTAGE=ISP\r\nREJECT=3F\r\n"
        "[DRIVE7]\r\nSTAGE=ISP\r\nFAULT1=timeout at=1 count=1000\r\n"
        "[DRIVE8]\r\nSTAGE=ISP\r\nLASTSYSBLOCK=255\r\n");
    static EngineSteps noReset = DefaultEngineSteps();
    noReset.resetCpu = [](TYXTest*) { return 1; };  // the controller never restarts
    const struct {
        int drive;
        int (*step)(TYXTest*);
        bool resetIgnored;
        int subCode;
    } cases[] = {
        {1, EraseSystemBlock, false, SUB_ERASE_FLASH},
        {2, EraseSystemBlock, true, SUB_NOT_ROM_CODE},
        {3, ClearSmartAndFormat, false, SUB_NOT_ISP_CODE},
        {4, ClearSmartAndFormat, false, SUB_READ_SYSTEM_BLOCK_PAGE},
        {5, ClearSmartAndFormat, false, SUB_CLEAR_SMART},
        {6, ClearSmartAndFormat, false, SUB_READ_ID_TABLE},
        {7, ClearSmartAndFormat, false, SUB_READ_FLASH_ID},
        // 255 + 1 wraps to 0 in 8 bits: nothing is erased, the reset brings the ISP back.
        {8, EraseSystemBlock, false, SUB_NOT_ROM_CODE},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.drive);
        auto& e = Engine(c.drive);
        if (c.resetIgnored) e.steps = &noReset;
        EXPECT_EQ(c.step(&e), 0);
        EXPECT_EQ(e.subCode, c.subCode);
    }
    // Clear SMART on the MP package changes nothing on the drive.
    EXPECT_FALSE(Sent(*Drive(3), "F0 0D"));
    EXPECT_FALSE(Sent(*Drive(3), "F0 12"));
    EXPECT_EQ(engines_[6]->errorClass, ERRCLASS_TIMEOUT);
    EXPECT_TRUE(Drive(8)->Identity().erasedBlocks.empty());
    EXPECT_TRUE(Sent(*Drive(8), "F0 2C"));
}

TEST_F(IdentityBenchTest, ClearSmartKeepsTheIspAndReportsTheDrive) {
    LoadBench(
        "[DRIVE1]\r\nSTAGE=ISP\r\nSERIAL=CLEARME\r\nFIRMWARE=ISPFW\r\nCAPACITY=5000000000\r\n");
    auto& e = Engine(1);
    ASSERT_EQ(ClearSmartAndFormat(&e), 1) << e.subCode;
    EXPECT_TRUE(Drive(1)->Identity().smartCleared);
    EXPECT_EQ(Drive(1)->Stage(), 2);
    EXPECT_EQ(std::string(e.serialNumber, 7), "CLEARME");
    EXPECT_EQ(std::string(e.firmwareRevision), "ISPFW   ");
    EXPECT_EQ(e.capacity, 5000000000ull);  // read in ISP mode: byte 24 counts
    EXPECT_EQ(PortLog(1),
              "[ClearSmartAndFormat]: Start to issue command [0x20] \r\n"
              "[ClearSmartAndFormat]: Start to issue command [0x0D] \r\n"
              "[DoResetCPU]: Send Reset CPU CMD [0x2C]\r\n"
              "[DoResetCPU]: Do Test Unit ready Loop\r\n"
              "[ClearSmartAndFormat]: Start to issue command [0x3F] \r\n");
}

}  // namespace

namespace {

// The changer job of the sequencer: the new identity is read back after the reset, the PSID
// follows, and the port list shows the drive as it now is.
TEST_F(IdentityBenchTest, ChangerRunGivesTheDriveItsNewIdentity) {
    LoadBench("[DRIVE1]\r\nSTAGE=ISP\r\nSERIAL=OLDSERIAL\r\n[DRIVE2]\r\nSTAGE=ISP\r\nTCG=0\r\n");
    for (int d : {1, 2}) {
        auto& e = Engine(d);
        ClosePortLog(e.logFile);
        e.logFile = kInvalidPortLog;
        e.snChangerMode = 1;
        e.psidChangerMode = 1;
        e.Begin();
        ASSERT_TRUE(mptest::WaitDone(e));
    }
    auto& e = *engines_[0];
    EXPECT_EQ(e.stepCode, STEP_PASS) << e.subCode << " " << sink_.CellAt(0, COL_STATUS).text;
    EXPECT_EQ(std::string(e.serialNumber, 6), "SN0001");
    EXPECT_EQ(sink_.CellAt(0, COL_SERIAL).text.substr(0, 6), "SN0001");
    // Without TCG the run stops at the PSID with the serial already changed.
    auto& noTcg = *engines_[1];
    EXPECT_EQ(noTcg.stepCode, STEP_PSID_CHANGER);
    EXPECT_EQ(noTcg.subCode, SUB_NOT_SUPPORT_TCG);
    EXPECT_TRUE(Drive(2)->Identity().haveSerial);
}

}  // namespace
