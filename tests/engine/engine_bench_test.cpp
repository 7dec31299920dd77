// Engines on simulated drives, opened the way the worker opens them.
#include <gtest/gtest.h>

#include "device/device_tables.h"
#include "device/drive_handle.h"
#include "engine/result_codes.h"
#include "support/bench_fixture.h"
#include "support/engine_harness.h"

namespace {

class EngineBenchTest : public mptest::BenchTest {
protected:
    void TearDown() override {
        g_AttachKind = ATTACH_DIRECT;
        BenchTest::TearDown();
    }
    // Runs a fake-step engine with the real test-board start on bench drive 1.
    void RunOnDrive1() {
        DriveHandle drive = OpenDriveById(1);
        ASSERT_NE(drive, kInvalidDriveHandle);
        Drive(1)->ClearCommands();
        EngineSteps steps = mptest::FakeSteps();
        steps.sendTesterStart = SendTesterStartCommand;
        mptest::FakeEngine engine;
        engine.steps = &steps;
        PortTestSetting setting;
        setting.drive = drive;
        setting.pretestOn = setting.ispDownloadOn = setting.checkRdtOn = setting.qcOn =
            setting.copyCompareOn = 0;
        engine.SetTestSetting(setting, 1);
        engine.Begin();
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
    EXPECT_EQ(commands[0].cdb, (std::vector<uint8_t>{0xF1, 0x81, 0x01, 0x04, 0x00, 0x00, 0x01, 0, 0,
                                                     0, 0, 0, 0, 0, 0, 0}));
    EXPECT_EQ(commands[0].length, 0u);
    EXPECT_EQ(commands[0].timeoutSeconds, 30u);
}

TEST_F(EngineBenchTest, DirectDriveGetsNoBoardCommand) {
    LoadBench("[DRIVE1]\r\nATTACH=DIRECT\r\n");
    RunOnDrive1();
    EXPECT_TRUE(Drive(1)->Commands().empty());
}

}  // namespace
