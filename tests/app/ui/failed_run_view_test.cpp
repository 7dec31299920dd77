// The station's window after a run in which drives failed, as the operator reads it: every
// cell the run filled in the production list is whole (failure reasons with their sub codes,
// 20-character serials), and a picture of every page is kept.
#include <gtest/gtest.h>

#include <QAbstractScrollArea>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <memory>
#include <string>

#include "app/page_globals.h"
#include "app/run_globals.h"
#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_page.h"
#include "app/ui/main_tab_ctrl.h"
#include "controls/color_list_ctrl.h"
#include "controls/hover_button.h"
#include "platform/profile.h"
#include "results/ui/ssd_information_dlg.h"
#include "support/bench_fixture.h"
#include "support/ui/find_widget.h"
#include "support/ui/pump.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

// A port button's caption is whole from top to bottom on the button: its top half its drawn
// font's height above the caption point.
void ExpectCaptionWholeHeight(int port, const CHoverButton* button) {
    const ButtonCaption& caption = button->Caption();
    const QFont font = button->CaptionFont();
    const QFontMetrics metrics(font);
    const int top = caption.y - font.pixelSize() / 2;
    EXPECT_GE(top, 0) << port << " " << caption.text.toStdString();
    EXPECT_LE(top + metrics.ascent() + metrics.descent(), button->height())
        << port << " " << caption.text.toStdString() << " of " << font.pixelSize() << " px";
}

class FailedRunViewTest : public mptest::BenchTest {
protected:
    void SetUp() override {
        BenchTest::SetUp();
        ResetSwitchBlock();
        g_MpRunActive = 0;
        CopySampleStation();
        std::string bench = SampleBench("bench16.ini");
        // Port 1: the pretest finds too many bad blocks; port 2: the ISP reports a smaller
        // disk than the controller; port 3: reads fail during the copy test.
        AddDriveKey(&bench, 1, "PRETESTRESULT=0x13\nDEFECTS=0-119/1/2/0-1\n");
        AddDriveKey(&bench, 2, "IDCAPACITY=1000000");
        AddDriveKey(&bench, 3, "FAULT1=readerror lba=0 sectors=8");
        ASSERT_FALSE(HasFailure());
        LoadBench(bench);
        // The PLC controls shown, the link left off: their label and box are disabled.
        mp::WriteProfileString(Home() + "/default.ini", "EXTRA", "ENABLEPLCSHOW", "1");
        mp::WriteProfileString(Home() + "/default.ini", "EXTRA", "ENABLECOMPORT", "0");
    }
    void TearDown() override {
        g_MpRunActive = 0;
        if (frame_) frame_->WaitVolumeCheck();
        frame_.reset();
        ResetSwitchBlock();
        BenchTest::TearDown();
    }
    std::unique_ptr<CMainFrameDlg> frame_;
};

TEST_F(FailedRunViewTest, EveryCellOfTheProductionListAndEveryPageReadsWhole) {
    // The window at its own default size.
    frame_ = std::make_unique<CMainFrameDlg>();
    ASSERT_TRUE(frame_->OnInitDialog());
    frame_->show();
    QApplication::processEvents();
    auto* main = qobject_cast<CMainPage*>(frame_->Tabs()->PageAt(0));
    ASSERT_NE(nullptr, main);
    // Before the scan every port button reads "N".
    for (int port = 1; port <= 16; ++port) ExpectCaptionWholeHeight(port, main->PortButton(port));
    QTest::mouseClick(mptest::Child<QPushButton>(*main, "buttonScan"), Qt::LeftButton);
    main->WaitScanFinished();
    QTest::mouseClick(mptest::Child<QPushButton>(*main, "buttonStart"), Qt::LeftButton);
    ASSERT_EQ(1, g_MpRunActive.load());
    ASSERT_TRUE(mptest::PumpUntil([] { return g_MpRunActive.load() == 0; }, 120000))
        << "the run never ended";
    QApplication::processEvents();

    CColorListCtrl* list = main->PortList();
    const int status = g_ListColumnIndex[COL_STATUS];
    for (int port = 1; port <= 3; ++port) {
        EXPECT_NE(std::string::npos, list->GetItemText(port - 1, status).find("Fail"))
            << port << ": " << list->GetItemText(port - 1, status);
    }
    mptest::ExpectCellsFit(*list, status);
    // Every serial whole and in view beside the failure reasons; every row as tall as its
    // font's letters.
    mptest::ExpectColumnInView(*list, g_ListColumnIndex[COL_SERIAL]);
    mptest::ExpectColumnInView(*list, g_ListColumnIndex[COL_BADBLOCK]);
    mptest::ExpectRowsHoldTheirFont(*list);
    mptest::ExpectHeadersFit(*list);
    // Each port button's caption (the drive's capacity) stays on the button's face.
    for (int port = 1; port <= 16; ++port) {
        const CHoverButton* button = main->PortButton(port);
        const ButtonCaption& caption = button->Caption();
        const int half = QFontMetrics(button->CaptionFont()).horizontalAdvance(caption.text) / 2;
        EXPECT_GE(caption.x - half, 4) << port << " " << caption.text.toStdString();
        EXPECT_LE(caption.x + half, button->width() - 4)
            << port << " " << caption.text.toStdString();
        ExpectCaptionWholeHeight(port, button);
    }
    // While the TCP link is connected the run controls are disabled and read grey.
    main->EnableTcpControls(0);
    mptest::ExpectNothingCoversTexts(*main);
    mptest::ExpectDisabledTextsReadable(*main);
    mptest::SaveScreenshot(*frame_, "main_page_after_failed_run");
    main->EnableTcpControls(1);

    CMainTabCtrl* tabs = frame_->Tabs();
    for (int i = 1; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        QWidget* page = tabs->PageAt(i);
        mptest::ExpectLineEditsShowStart(*page);
        mptest::ExpectNothingCoversTexts(*page);
        mptest::ExpectDisabledTextsReadable(*page);
        mptest::ExpectTextHeightsFit(*page);
        mptest::ExpectDisabledEditsLookLocked(*page);
        mptest::ExpectLabelsBesideBoxes(*page);
        mptest::ExpectNoSidewaysScroll(*qobject_cast<QAbstractScrollArea*>(tabs->widget(i)));
        for (QTableWidget* table : page->findChildren<QTableWidget*>()) {
            if (!table->isVisibleTo(page)) continue;
            mptest::ExpectRowsHoldTheirFont(*table);
            mptest::ExpectHeadersFit(*table);
            mptest::ExpectListUsesItsWidth(*table);
        }
        if (page->objectName() == QLatin1String("ParameterPage")) {
            // The serial length stands beside each box it counts.
            const char* lengths[][2] = {{"BeginSerialLength", "SERIALBEGIN"},
                                        {"EndSerialLength", "SERIALEND"},
                                        {"SerialMaskLength", "SERIALMASK"}};
            for (const auto& [length, box] : lengths)
                mptest::ExpectBeside(mptest::Child<QLabel>(*page, length),
                                     mptest::Child<QLineEdit>(*page, box));
        }
        const QString tab = tabs->tabText(i).replace(QLatin1Char(' '), QLatin1Char('_'));
        mptest::SaveScreenshot(*frame_,
                               "after_failed_run_" + std::to_string(i) + "_" + tab.toStdString());
    }

    // A passed port's SSD Information: its 20-character serial whole, to the last digits.
    tabs->setCurrentIndex(0);
    QApplication::processEvents();
    bool seen = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, [&] {
        auto* dlg = qobject_cast<CSsdInformationDlg*>(QApplication::activeModalWidget());
        if (!dlg || dlg->Busy()) return;
        poll.stop();
        seen = true;
        auto* serial = mptest::Child<QLineEdit>(*dlg, "editSerialNumber");
        EXPECT_EQ(20, serial->text().size()) << serial->text().toStdString();
        mptest::ExpectLineEditShowsWhole(*serial);
        mptest::ExpectTextHeightsFit(*dlg);
        mptest::ExpectNothingCoversTexts(*dlg);
        mptest::SaveScreenshot(*dlg, "after_failed_run_ssd_information");
        dlg->reject();
    });
    poll.start();
    QTest::mouseClick(main->PortButton(4), Qt::LeftButton);
    EXPECT_TRUE(seen) << "no SSD Information for port 4";
}

}  // namespace
