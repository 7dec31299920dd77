// Engines on simulated drives, opened the way the worker opens them.
#include <gtest/gtest.h>

#include <cctype>
#include <memory>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "device/drive_letters.h"
#include "device/drive_probe.h"
#include "device/flash_info.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "engine/engine_steps.h"
#include "engine/result_codes.h"
#include "platform/ui_bridge.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"

namespace {

// Resets the two process-wide globals these tests change, so one test's board or conversion mode
// doesn't carry over into the next.
class EngineBenchTest : public mptest::BenchTest {
protected:
    void TearDown() override {
        g_AttachKind = ATTACH_DIRECT;
        g_ENABLECONVERTUFDINFO = 0;
        BenchTest::TearDown();
    }
    // Runs a fake-step engine with the real test-board start on bench drive 1.
    void RunOnDrive1() {
        DriveHandle drive = OpenDriveById(1);
        ASSERT_NE(drive, kInvalidDriveHandle);
        // The callers compare the drive's whole command list, so whatever was recorded up to and
        // including the open has to go first.
        Drive(1)->ClearCommands();
        EngineSteps steps = mptest::FakeSteps();
        // The one real step among the fakes, so a command that shows up on the drive can be put
        // down to it.
        steps.sendTesterStart = SendTesterStartCommand;
        mptest::FakeEngine engine;
        engine.steps = &steps;
        PortTestSetting setting;
        setting.drive = drive;
        setting.pretestOn = setting.ispDownloadOn = setting.checkRdtOn = setting.qcOn =
            setting.copyCompareOn = 0;
        engine.SetTestSetting(setting, 1);
        engine.Begin();
        // A failing ASSERT leaves only this helper: the calling test goes on to its own checks,
        // and the handle isn't closed here.
        ASSERT_TRUE(mptest::WaitDone(engine));
        EXPECT_EQ(engine.stepCode, STEP_PASS);
        CloseDriveHandle(drive);
    }
};

TEST_F(EngineBenchTest, TestBoardGetsItsStartCommandFirst) {
    LoadBench("[DRIVE1]\r\nATTACH=BOARD\r\nPORT=1\r\n");
    g_AttachKind = ATTACH_TESTER_BOARD;
    RunOnDrive1();
    const auto commands = Drive(1)->Commands();
    ASSERT_EQ(commands.size(), 1u);
    // The whole 16-byte command block is compared, zero padding included, and the size check
    // before it keeps the index valid. The zero length below means that the command carries no
    // data.
    EXPECT_EQ(commands[0].cdb, (std::vector<uint8_t>{0xF1, 0x81, 0x01, 0x04, 0x00, 0x00, 0x01, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(commands[0].length, 0u);
    EXPECT_EQ(commands[0].timeoutSeconds, 30u);
}

TEST_F(EngineBenchTest, DirectDriveGetsNoBoardCommand) {
    LoadBench("[DRIVE1]\r\nATTACH=DIRECT\r\n");
    // The real start step is still installed here, so an empty list shows that the step itself
    // sends nothing for a directly attached drive.
    RunOnDrive1();
    EXPECT_TRUE(Drive(1)->Commands().empty());
}

TEST_F(EngineBenchTest, ConvertPathReadsTheDrivesFlashInformation) {
    // Fakes stand in for the conversion library and the MPISP download; the flash
    // information comes from the drive.
    LoadBench(
        "[DRIVE1]\r\nSTAGE=ROM\r\n"
        "[DRIVE2]\r\nSTAGE=ROM\r\nFAULT1=gone at=1 count=1000\r\n"
        "[DRIVE3]\r\nSTAGE=ROM\r\nFAULT1=timeout at=1 count=1000\r\n");
    g_ENABLECONVERTUFDINFO = 1;
    EngineSteps steps = mptest::FakeSteps();
    steps.readFlashInfo = ReadFlashInfoReply;
    const struct {
        int index;
        int stepCode, errorClass;
        // Names of the recorded calls from the third on, each followed by one space, hence the
        // trailing space in the first row. An empty string means that nothing more was called
        // after the flash information failed to read.
        const char* calls;
    } cases[] = {
        {1, STEP_CONVERT_STILL_ROM, 0, "DL_MPISP RunPretestIFDll "},  // still in ROM code
        {2, STEP_CONVERT_READ_INFO, ERRCLASS_NO_DEVICE, ""},          // the drive went away
        {3, STEP_CONVERT_READ_INFO, ERRCLASS_TIMEOUT, ""},            // it stopped answering
    };
    for (const auto& c : cases) {
        // A drive that went away leaves the numbers of those after it shifted.
        DriveHandle drive = OpenDriveById(static_cast<uint8_t>(bench_->NumberOfDrive(c.index)));
        ASSERT_NE(drive, kInvalidDriveHandle);
        mptest::FakeEngine engine;
        engine.steps = &steps;
        engine.transportType = QueryTransportType(drive);
        PortTestSetting setting;
        setting.drive = drive;
        setting.checkRdtOn = 0;
        engine.SetTestSetting(setting, c.index);
        engine.Begin();
        ASSERT_TRUE(mptest::WaitDone(engine));
        EXPECT_EQ(engine.stepCode, c.stepCode) << c.index;
        EXPECT_EQ(engine.errorClass, c.errorClass) << c.index;
        std::string calls;
        // Skips the first two recorded calls. Were fewer than three recorded, the loop wouldn't
        // run and the string would stay empty.
        for (size_t i = 2; i < engine.calls.size(); ++i) calls += engine.calls[i] + " ";
        EXPECT_EQ(calls, c.calls) << c.index;
        // Only the first case gets a reply from the drive. The other two fail in the read, so
        // there is no saved mode byte to check.
        if (c.index == 1) {
            EXPECT_EQ(engine.savedFlashInfo[4], FW_MODE_ROM);
        }
        CloseDriveHandle(drive);
    }
}

TEST_F(EngineBenchTest, SixteenEnginesOnSixteenDrives) {
    std::string bench;
    for (int n = 1; n <= 16; ++n) {
        bench += "[DRIVE" + std::to_string(n) + "]\r\nATTACH=BOARD\r\nPORT=" + std::to_string(n) +
                 "\r\n";
    }
    LoadBench(bench);
    g_AttachKind = ATTACH_TESTER_BOARD;
    // The engines hold plain pointers to the sink and the steps. Both are declared before the
    // vector of engines, so they are destroyed after it.
    mp::RecordingPortListSink sink(16, 10);
    EngineSteps steps = mptest::FakeSteps();
    steps.sendTesterStart = SendTesterStartCommand;
    std::vector<std::unique_ptr<mptest::FakeEngine>> engines;
    for (int port = 1; port <= 16; ++port) {
        DriveHandle drive = OpenDriveById(static_cast<uint8_t>(port));
        ASSERT_NE(drive, kInvalidDriveHandle);
        Drive(port)->ClearCommands();
        auto engine = std::make_unique<mptest::FakeEngine>();
        engine->steps = &steps;
        engine->portList = &sink;
        // Ports 4, 8, 12 and 16 fail in the ISP download while the other twelve pass, so a result
        // that landed on the wrong port would show up below.
        if (port % 4 == 0) engine->failures["DL_ISP"] = {SUB_ACTIVE_CODE, ERRCLASS_TIMEOUT};
        PortTestSetting setting;
        setting.drive = drive;
        engine->SetTestSetting(setting, port);
        engines.push_back(std::move(engine));
    }
    // All engines are started before the first wait, so that their runs can overlap. Waiting
    // inside this loop would run them one after another.
    for (auto& e : engines) e->Begin();
    for (auto& e : engines) ASSERT_TRUE(mptest::WaitDone(*e));
    for (int port = 1; port <= 16; ++port) {
        TYXTest& e = *engines[port - 1];
        // The failing ports count one command too, because the board start comes ahead of the
        // download that fails.
        EXPECT_EQ(Drive(port)->Commands().size(), 1u) << port;
        // Sink rows and g_PortErrorCode count from 0 while ports count from 1, so port 16 is at
        // index 15. The text must match exactly, including the two spaces after "Pass!".
        EXPECT_EQ(sink.CellAt(port - 1, COL_STATUS).text,
                  port % 4 == 0 ? "Download ISP Fail(40)/(A4-2) Active Code fail" : "Pass!  ");
        EXPECT_EQ(g_PortErrorCode[port - 1], e.stepCode);
        CloseDriveHandle(e.setting.drive);
    }
}

}  // namespace

namespace {

// The reset into the ISP on a drive that the system may replace: the port's drive is looked for
// again at its place within the ready loop's tries.
struct ResetRow {
    // Also the source of the test's name, so names must stay distinct after every character other
    // than a letter or digit has become an underscore.
    const char* name;
    const char* bench;   // drive 1 is the port's drive
    bool secondOnPort2;  // drive 2 is registered at port 2
    int result;          // what DoResetCPU returns
    bool newDevice;      // the engine works on a new handle afterwards
};

// Runs DoResetCPU directly, without starting an engine, once per row. The port tables it fills are
// global, so they are cleared before the bench itself is taken down.
class ResetReturnTest : public mptest::BenchTest, public ::testing::WithParamInterface<ResetRow> {
protected:
    void TearDown() override {
        ClearPortDeviceTables();
        BenchTest::TearDown();
    }
};

TEST_P(ResetReturnTest, PortFollowsItsDriveToItsPlace) {
    const ResetRow& row = GetParam();
    LoadBench(row.bench);
    DriveHandle drive = kInvalidDriveHandle;
    // These tables are indexed by the port number itself, not by port minus one, and tie port 1 to
    // drive 1 before the port's drive is opened.
    HubConnect[1] = 1;
    g_PortDriveId[1] = 1;
    ASSERT_TRUE(OpenPortDrive(1, &drive, 1));
    // Kept as the reference for later: after the reset the port's entry must either still equal
    // this text or, for a new device, differ from it.
    const std::string before = DescribedDiskIdentity(drive);
    SetPortDiskIdentity(1, before);
    // Enters drive 2 as belonging to port 2, so that port 1 has a reason to refuse it when it
    // turns up after the reset. The handle serves only to read the identity and is closed at once.
    if (row.secondOnPort2) {
        DriveHandle other = OpenDriveById(2);
        ASSERT_NE(other, kInvalidDriveHandle);
        SetPortDiskIdentity(2, DescribedDiskIdentity(other));
        CloseDriveHandle(other);
    }
    // Rows with a single drive have no drive 2, hence the null check. Clearing here limits the
    // later scan to commands sent from the reset on.
    if (bench_->Drive(2)) Drive(2)->ClearCommands();
    {
        // The inner scope ends the engine's life before the original handle is closed at the end
        // of the test.
        TYXTest e;
        PortTestSetting setting;
        setting.drive = drive;
        e.SetTestSetting(setting, 1);
        e.transportType = QueryTransportType(drive);
        EXPECT_EQ(row.result, DoResetCPU(&e));
        if (row.result) {
            // Handle and identity must change together or not at all. For "same device" both
            // comparisons are false, for "new device" both are true, and either way the port's
            // entry must describe the handle the engine now holds.
            EXPECT_EQ(row.newDevice, e.setting.drive != drive);
            EXPECT_EQ(row.newDevice, PortDiskIdentity(1) != before);
            EXPECT_EQ(PortDiskIdentity(1), DescribedDiskIdentity(e.setting.drive));
            // The drive answers on the handle the engine now has.
            uint8_t reply[1024];
            TransportStatus st{};
            EXPECT_TRUE(
                RetryToReadFlashID(&st, e.setting.drive, reply, sizeof reply, e.transportType));
        } else {
            // The step's own failure: not ready, the drive gone.
            EXPECT_EQ(SUB_TEST_UNIT_READY, e.subCode);
            EXPECT_EQ(ERRCLASS_NO_DEVICE, e.errorClass);
            // A failed reset leaves the port's entry as it was, so a foreign disk or another
            // port's drive is never recorded as this port's own.
            EXPECT_EQ(before, PortDiskIdentity(1));
        }
    }
    // 0x2A and 0x8A are the SCSI WRITE(10) and WRITE(16) opcodes. Reads and inquiries are allowed,
    // since a newcomer has to be examined before it can be refused. The empty test guards the
    // access to the first byte.
    if (bench_->Drive(2)) {
        // Whatever came in the drive's place was written nothing.
        for (const auto& c : Drive(2)->Commands())
            EXPECT_TRUE(c.cdb.empty() || (c.cdb[0] != 0x2A && c.cdb[0] != 0x8A)) << row.name;
    }
    CloseDriveHandle(drive);
}

INSTANTIATE_TEST_SUITE_P(
    Reset, ResetReturnTest,
    ::testing::Values(
        ResetRow{"same device", "[DRIVE1]\nSTAGE=ISP\n", false, 1, false},
        ResetRow{"new device", "[DRIVE1]\nSTAGE=ISP\nRESETRETURN=NEW\n", false, 1, true},
        ResetRow{"nothing comes", "[DRIVE1]\nSTAGE=ISP\nRESETRETURN=NONE\n", false, 0, false},
        ResetRow{"a foreign disk comes",
                 "[DRIVE1]\nSTAGE=ISP\nRESETRETURN=DRIVE2\n"
                 "[DRIVE2]\nATTACH=USBDISK\nPRESENT=0\n",
                 false, 0, false},
        ResetRow{"another port's drive comes",
                 "[DRIVE1]\nSTAGE=ISP\nRESETRETURN=DRIVE2\n[DRIVE2]\nSTAGE=ISP\n", true, 0, false}),
    [](const auto& info) {
        // GoogleTest accepts only letters, digits and underscores in these names, so "another
        // port's drive comes" becomes "another_port_s_drive_comes". The cast is needed because
        // isalnum is undefined for negative char values.
        std::string name = info.param.name;
        for (char& c : name)
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        return name;
    });

}  // namespace
