// The production page's "Error Code Define" and "Show Training Windows" buttons in the real
// frame over the simulated bench: each opens its modal dialog.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QTabBar>
#include <QTableWidget>
#include <QTest>
#include <QTimer>

#include "app/page_globals.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_page.h"
#include "app/ui/main_tab_ctrl.h"
#include "results/ui/error_code_define_dlg.h"
#include "results/ui/lts_info_page.h"
#include "results/ui/training_window_dlg.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/text_fit.h"

namespace {

using mptest::Child;

class ProductionPageDialogsTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        CopySampleStation();
        LoadBench(SampleBench("bench16.ini"));
        frame_ = std::make_unique<CMainFrameDlg>();
        ASSERT_TRUE(frame_->OnInitDialog());
        frame_->resize(1100, 760);
        frame_->show();
        QApplication::processEvents();
        main_ = qobject_cast<CMainPage*>(frame_->Tabs()->PageAt(0));
        ASSERT_NE(nullptr, main_);
        QTest::mouseClick(Child<QPushButton>(*main_, "buttonScan"), Qt::LeftButton);
        main_->WaitScanFinished();
        ASSERT_EQ(1, g_ScanDone.load());
    }
    void TearDown() override {
        if (frame_) frame_->WaitVolumeCheck();
        frame_.reset();
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    // Presses the button; the dialog that comes up is looked at by check, then closed with
    // Esc. Returns the class name of the modal dialog seen ("" when none came up).
    std::string OpenAndClose(const char* button, const std::function<void(QWidget*)>& check) {
        std::string seen;
        int tries = 0;
        QTimer timer;
        timer.setInterval(20);
        QObject::connect(&timer, &QTimer::timeout, [&] {
            QWidget* modal = QApplication::activeModalWidget();
            if (!modal) {
                if (++tries > 250) timer.stop();  // bounded: about five seconds
                return;
            }
            timer.stop();
            seen = modal->metaObject()->className();
            check(modal);
            QTest::keyClick(modal, Qt::Key_Escape);
        });
        timer.start();
        Child<QPushButton>(*main_, button)->click();  // returns when the dialog has ended
        timer.stop();
        return seen;
    }

    std::unique_ptr<CMainFrameDlg> frame_;
    CMainPage* main_ = nullptr;
};

TEST_F(ProductionPageDialogsTest, ButtonsOpenTheirDialogs) {
    int rows = 0;
    EXPECT_EQ("CErrorCodeDefineDlg", OpenAndClose("buttonErrorCodeDefine", [&](QWidget* dlg) {
                  rows = Child<QTableWidget>(*dlg, "listErrorCode")->rowCount();
                  mptest::ExpectTextsFit(*dlg);
                  mptest::ExpectButtonTextsClearFrames(*dlg, 3);
              }));
    EXPECT_EQ(256, rows);
    int ports = 0;
    EXPECT_EQ("CTrainingWindowDlg", OpenAndClose("buttonShowTrainingWindows", [&](QWidget* dlg) {
                  ports = Child<QComboBox>(*dlg, "comboPort")->count();
              }));
    EXPECT_GT(ports, 0);  // the scanned ports
    EXPECT_TRUE(messages_.Entries().empty());

    // The LTS Info tab is there, before the 8P RDT Result tab.
    const int lts = frame_->Tabs()->count() - 2;
    ASSERT_NE(nullptr, qobject_cast<CLtsInfoPage*>(frame_->Tabs()->PageAt(lts)));
    EXPECT_EQ("LTS Info", frame_->Tabs()->tabText(lts).toStdString());

    // The frame takes its entries back when it goes.
    frame_->WaitVolumeCheck();
    frame_.reset();
    EXPECT_FALSE(CMainPage::Dialogs().errorCodeDefine);
    EXPECT_FALSE(CMainPage::Dialogs().trainingWindows);
}

}  // namespace
