// The production page scanning the simulated 16-drive bench through the real device layer.
#include <gtest/gtest.h>

#include <QApplication>
#include <QPushButton>
#include <QTest>

#include "app/page_globals.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_page.h"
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

}  // namespace
