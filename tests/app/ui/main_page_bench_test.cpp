// The production page scanning and running the simulated 16-drive bench through the real
// device layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QPushButton>
#include <QTest>

#include "app/page_globals.h"
#include "app/port_job.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_page.h"
#include "config/parameter_page.h"
#include "controls/color_list_ctrl.h"
#include "controls/hover_button.h"
#include "platform/file_io.h"
#include "support/bench_fixture.h"
#include "support/ui/screenshots.h"

namespace {

class MainPageBenchTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        g_Scanning = 0;
        CopySampleStation();
        std::string bench;
        ASSERT_EQ(mp::ReadResult::kOk,
                  mp::ReadFileText(Home() + "/bench/bench16.ini", &bench, 1 << 20));
        LoadBench(bench);
    }
    void TearDown() override {
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
};

TEST_F(MainPageBenchTest, ScanDriveFillsEveryPortOfTheBench) {
    ReadModeOptions();
    ReadCustomerOptions();
    CMainPage page;
    ASSERT_TRUE(page.OnInitDialog());
    page.resize(page.minimumSize());
    page.show();
    QApplication::processEvents();

    QTest::mouseClick(page.findChild<QPushButton*>("buttonScan"), Qt::LeftButton);
    page.WaitScanFinished();
    ASSERT_EQ(1, g_ScanDone.load());
    const int status = g_ListColumnIndex[COL_STATUS];
    for (int p = 1; p <= 16; ++p) {
        EXPECT_EQ("Ready", page.PortList()->GetItemText(p - 1, status)) << p;
        EXPECT_EQ(QColor(Qt::blue), page.PortList()->GetCellTextColor(p - 1, status)) << p;
        EXPECT_EQ(kCaptionYellow, page.PortButton(p)->Caption().color) << p;
    }
    EXPECT_EQ("976762 MB", page.PortList()->GetItemText(12, g_ListColumnIndex[COL_CAPACITY]));
    EXPECT_EQ(QStringLiteral("976762 M"), page.PortButton(13)->Caption().text);
    EXPECT_EQ("TY24A0000015        ",
              page.PortList()->GetItemText(14, g_ListColumnIndex[COL_SERIAL]));
    mptest::SaveScreenshot(page, "main_page_bench16_scan");

    // Drives pulled after the scan: the device watch raises the device-change message, which
    // scans again only with [OPTION] AutoScan.
    bench_->Unplug(16);
    page.CheckDeviceChange();
    page.WaitScanFinished();
    EXPECT_EQ("Ready", page.PortList()->GetItemText(15, status));
    g_AutoScan = 1;
    bench_->Unplug(15);
    page.CheckDeviceChange();
    page.WaitScanFinished();
    EXPECT_EQ("", page.PortList()->GetItemText(15, status));
    EXPECT_EQ("", page.PortList()->GetItemText(14, status));
    EXPECT_EQ(QStringLiteral("N"), page.PortButton(16)->Caption().text);
    EXPECT_EQ("Ready", page.PortList()->GetItemText(13, status));
    page.CheckDeviceChange();  // nothing changed since: no scan
    EXPECT_FALSE(g_Scanning.load());
}

// A whole run from the real Start button: every port with a drive ends with a recorded
// result and the run-done poll ends the run.
TEST_F(MainPageBenchTest, StartButtonRunsEveryDriveToARecordedResult) {
    ReadModeOptions();
    ReadCustomerOptions();
    CParameterPage param(true);
    CMainPage page;
    ASSERT_TRUE(page.OnInitDialog());
    page.show();
    QApplication::processEvents();

    QTest::mouseClick(page.findChild<QPushButton*>("buttonScan"), Qt::LeftButton);
    page.WaitScanFinished();
    ASSERT_EQ(1, g_ScanDone.load());
    for (int p = 1; p <= 16; ++p) g_PortResultCode[p] = 0xFFFF;  // not recorded

    QTest::mouseClick(page.findChild<QPushButton*>("buttonStart"), Qt::LeftButton);
    ASSERT_EQ(1, g_MpRunActive.load())
        << (messages_.Entries().empty() ? std::string() : messages_.Entries().back().text);
    // The run-done poll is a page timer: pump events until it ends the run.
    QElapsedTimer guard;
    guard.start();
    while (g_MpRunActive && guard.elapsed() < 120000) QTest::qWait(20);
    ASSERT_EQ(0, g_MpRunActive.load());

    for (int p = 1; p <= 16; ++p) {
        SCOPED_TRACE(p);
        EXPECT_EQ(1, HubConnect[p]);
        EXPECT_EQ(JOB_DONE, g_PortJob[p].state.load());
        // A worker ran: the port's result code is recorded (0 pass, or a fail code).
        EXPECT_NE(0xFFFF, g_PortResultCode[p].load());
    }
    EXPECT_FALSE(page.IsPageTimerRunning(kTimerRunDonePoll));
}

}  // namespace
