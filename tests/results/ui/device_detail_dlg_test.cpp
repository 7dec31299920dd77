// The Device Detail window opened by a right click on a port row of the real frame over the
// simulated bench: the report of a failed pretest, Esc, several windows of one row, the page's
// destruction with windows open, and a right click during a run.
#include "results/ui/device_detail_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPointer>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "app/page_globals.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_page.h"
#include "app/ui/main_tab_ctrl.h"
#include "controls/color_list_ctrl.h"
#include "device/drive_handle.h"
#include "device/vendor_commands.h"
#include "results/ui/scanned_frame.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"

namespace {

using mptest::Child;

class DeviceDetailDlgTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        CopySampleStation();
        std::string bench = SampleBench("bench16.ini");
        // Port 1: the pretest found too many bad blocks on CE1, channel 2.
        AddDriveKey(&bench, 1, "PRETESTRESULT=0x13\nDEFECTS=0-119/1/2/0-1\n");
        ASSERT_FALSE(HasFailure());
        LoadBench(bench);
        ASSERT_NO_FATAL_FAILURE(mptest::OpenScannedFrame(&frame_, 1250, 800));
        main_ = qobject_cast<CMainPage*>(frame_->Tabs()->PageAt(0));
        ASSERT_NE(nullptr, main_);
    }
    // What a port's run leaves without running the whole bench: the MP package's pretest
    // failed, the worker recorded it.
    void PretestFailedOnPort1() {
        Drive(1)->SetStage(1);
        DriveHandle h;
        ASSERT_TRUE(OpenPortDrive(1, &h, 1));
        TransportStatus st = {};
        ASSERT_TRUE(SendRunPretest(&st, h, QueryTransportType(h)));
        ClosePortDrive(1, h, 1);
        g_PortErrorCode[0] = 0x30;
        g_PortErrorSubCode[0] = 0x04;
    }
    // The Start button; events are pumped until the run has ended.
    void RunBench() {
        QTest::mouseClick(Child<QPushButton>(*main_, "buttonStart"), Qt::LeftButton);
        ASSERT_EQ(1, g_MpRunActive.load());
        ASSERT_TRUE(mptest::PumpUntil([] { return g_MpRunActive.load() == 0; }, 120000))
            << "the run never ended";
    }
    void TearDown() override {
        g_MpRunActive = 0;
        g_PortErrorCode[0] = 0;
        g_PortErrorSubCode[0] = 0;
        main_ = nullptr;
        if (frame_) frame_->WaitVolumeCheck();
        frame_.reset();
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    void RightClick(int row) {
        QTableWidget* list = main_->PortList();
        emit list->customContextMenuRequested(list->visualItemRect(list->item(row, 0)).center());
    }
    std::vector<CDeviceDetailDlg*> Windows() { return DeviceDetailWindows::For(main_)->Windows(); }
    void WaitFilled(CDeviceDetailDlg* w) {
        ASSERT_TRUE(mptest::PumpUntil([w] { return !w->Busy(); }, 20000))
            << "the window's reads never ended";
    }

    std::unique_ptr<CMainFrameDlg> frame_;
    CMainPage* main_ = nullptr;
};

TEST_F(DeviceDetailDlgTest, AfterARunTheRightClickShowsThePretestReportAndEscHidesIt) {
    ASSERT_NO_FATAL_FAILURE(RunBench());
    EXPECT_EQ(0x31, g_PortErrorCode[0]);
    EXPECT_EQ(0x04, g_PortErrorSubCode[0]);
    RightClick(0);
    ASSERT_EQ(1u, Windows().size());
    CDeviceDetailDlg* w = Windows()[0];
    EXPECT_TRUE(w->isVisible());
    EXPECT_TRUE(w->isWindow());
    EXPECT_EQ(QStringLiteral("[ Port - 1 ]"), w->windowTitle());
    ASSERT_NO_FATAL_FAILURE(WaitFilled(w));
    EXPECT_FALSE(Child<QLineEdit>(*w, "statusBox")->text().isEmpty());
    const QString info = Child<QPlainTextEdit>(*w, "informationBox")->toPlainText();
    EXPECT_TRUE(info.startsWith(QStringLiteral("STEP : Pretest Procedure  (0x31)")))
        << info.toStdString();
    EXPECT_TRUE(info.contains(QStringLiteral("(0x13) : Too Much Bad!")));
    EXPECT_TRUE(info.contains(QStringLiteral("CE1   0000   0000   0240   0000")));
    w->resize(720, 560);
    mptest::SaveScreenshot(*w, "device_detail_pretest");

    QTest::keyClick(w, Qt::Key_Escape);
    EXPECT_FALSE(w->isVisible());
    EXPECT_TRUE(w->Closed());
    ASSERT_EQ(1u, Windows().size());  // hidden, still kept
}

TEST_F(DeviceDetailDlgTest, SeveralWindowsOfARowAndThePageGoesWithThemOpen) {
    ASSERT_NO_FATAL_FAILURE(PretestFailedOnPort1());
    RightClick(0);
    ASSERT_EQ(1u, Windows().size());
    QPointer<CDeviceDetailDlg> first = Windows()[0];
    ASSERT_NO_FATAL_FAILURE(WaitFilled(first));
    first->OnCancel();
    RightClick(0);  // the closed window goes, a fresh one opens
    ASSERT_EQ(1u, Windows().size());
    EXPECT_TRUE(first.isNull());
    QPointer<CDeviceDetailDlg> second = Windows()[0];
    RightClick(0);  // an open window stays open: two on one row
    ASSERT_EQ(2u, Windows().size());
    QPointer<CDeviceDetailDlg> third = Windows()[1];
    EXPECT_TRUE(second->isVisible());
    EXPECT_TRUE(third->isVisible());
    // Destroying one window forgets only that one.
    DeviceDetailWindows::For(main_)->Destroy(second);
    EXPECT_TRUE(second.isNull());
    ASSERT_EQ(1u, Windows().size());
    EXPECT_EQ(third.data(), Windows()[0]);
    RightClick(0);
    ASSERT_EQ(2u, Windows().size());
    QPointer<CDeviceDetailDlg> fourth = Windows()[1];
    // The page goes with both open (one possibly still reading).
    main_ = nullptr;
    frame_->WaitVolumeCheck();
    frame_.reset();
    EXPECT_TRUE(third.isNull());
    EXPECT_TRUE(fourth.isNull());
    EXPECT_FALSE(CMainPage::Dialogs().deviceDetail);
}

TEST_F(DeviceDetailDlgTest, DuringARunTheWindowOpensAndTheDriveReceivesNothing) {
    ASSERT_NO_FATAL_FAILURE(PretestFailedOnPort1());
    g_MpRunActive = 1;
    const uint64_t before = Drive(1)->CommandCount();
    RightClick(0);
    ASSERT_EQ(1u, Windows().size());
    CDeviceDetailDlg* w = Windows()[0];
    ASSERT_NO_FATAL_FAILURE(WaitFilled(w));
    EXPECT_EQ(
        "STEP : Pretest Procedure  (0x30)\r\nERROR : Find error from DRAM data.  "
        "(0x04)\r\n\r\n<<<<< Pretest ERROR Analysis >>>>> \r\n\r\n" +
            std::string(kDetailRunActiveLine),
        w->Report());
    EXPECT_EQ(before, Drive(1)->CommandCount());
}

}  // namespace
