// Every page of the station's window at its default size shows its texts whole: each button,
// check box, label and group title is at least as wide as its text, each column header as its
// caption, and the production page (status bar included) lies inside the window.
#include "support/ui/text_fit.h"

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QGroupBox>
#include <QHeaderView>
#include <QLabel>
#include <QRadioButton>
#include <QScreen>
#include <QStyle>
#include <QTableWidget>
#include <string>

#include "app/switch_block.h"
#include "app/ui/main_frame_dlg.h"
#include "app/ui/main_tab_ctrl.h"
#include "controls/color_list_ctrl.h"
#include "device/run_globals.h"
#include "platform/profile.h"
#include "support/station_fixture.h"
#include "support/ui/screenshots.h"

namespace {

using mptest::DrawnWidth;

// Room a control's text needs beside what the control draws itself.
int NeededWidth(const QWidget* w) {
    const QFontMetrics fm = w->fontMetrics();
    if (auto* box = qobject_cast<const QCheckBox*>(w))
        return box->text().isEmpty()
                   ? 0
                   : w->style()->pixelMetric(QStyle::PM_IndicatorWidth, nullptr, w) +
                         DrawnWidth(fm, box->text(), true);
    if (auto* radio = qobject_cast<const QRadioButton*>(w))
        return radio->text().isEmpty()
                   ? 0
                   : w->style()->pixelMetric(QStyle::PM_ExclusiveIndicatorWidth, nullptr, w) +
                         DrawnWidth(fm, radio->text(), true);
    if (auto* button = qobject_cast<const QAbstractButton*>(w))
        return DrawnWidth(fm, button->text(), true);
    if (auto* label = qobject_cast<const QLabel*>(w))
        return label->wordWrap() ? 0 : DrawnWidth(fm, label->text(), false);
    if (auto* group = qobject_cast<const QGroupBox*>(w))
        return DrawnWidth(fm, group->title(), true);
    return 0;
}

class TextFitTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        CopySampleStation();
        // The switches that show the page's optional controls, the longest captions among them.
        const std::string setting = Home() + "/RAR_UD/Setting.set";
        for (const char* key :
             {"ENABLENETCONNECT", "ENABLEBARCODEWWN", "ENDBGMODE", "ShowTrainingWindow",
              "ENABLECLEARSMARTFEATURE", "ENABLEERASESYSTEMBLOCK"})
            mp::WriteProfileString(setting, "FUNCTION", key, "1");
        mp::WriteProfileString(setting, "OPTION", "ShowBarcodePSIDMSID", "1");
    }
    void TearDown() override {
        ResetSwitchBlock();
        StationTest::TearDown();
    }
};

TEST_F(TextFitTest, EveryControlAndHeaderOfEveryPageFitsItsText) {
    CMainFrameDlg frame;
    ASSERT_TRUE(frame.OnInitDialog());
    frame.show();
    QApplication::processEvents();
    CMainTabCtrl* tabs = frame.Tabs();
    ASSERT_GE(tabs->count(), 2);
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        QWidget* page = tabs->widget(i);
        const std::string name = tabs->tabText(i).toStdString();
        SCOPED_TRACE(name);
        int checked = 0;
        for (QWidget* w : page->findChildren<QWidget*>()) {
            if (!w->isVisibleTo(page)) continue;
            const int needed = NeededWidth(w);
            if (needed == 0) continue;
            ++checked;
            EXPECT_GE(w->width(), needed)
                << w->metaObject()->className() << " " << w->objectName().toStdString() << " \""
                << w->property("text").toString().toStdString()
                << w->property("title").toString().toStdString() << "\"";
        }
        EXPECT_GT(checked, 4);  // the smallest page (LTS Info) shows five texts
        for (QTableWidget* table : page->findChildren<QTableWidget*>()) {
            if (!table->isVisibleTo(page)) continue;
            const QFontMetrics fm(table->horizontalHeader()->font());
            for (int c = 0; c < table->columnCount(); ++c) {
                const QTableWidgetItem* item = table->horizontalHeaderItem(c);
                if (!item || table->isColumnHidden(c)) continue;
                EXPECT_GE(table->columnWidth(c),
                          std::max(DrawnWidth(fm, item->text(), false),
                                   table->horizontalHeader()->sectionSizeHint(c)))
                    << table->objectName().toStdString() << " \"" << item->text().toStdString()
                    << "\"";
            }
        }
        // The page is whole inside the window at the default size.
        EXPECT_GE(page->width(), page->minimumWidth());
        EXPECT_GE(page->height(), page->minimumHeight());
        // What the operator reads: line edits from their start, no text under another
        // control, disabled texts that stand out.
        mptest::ExpectLineEditsShowStart(*page);
        mptest::ExpectNothingCoversTexts(*page);
        mptest::ExpectDisabledTextsReadable(*page);
        mptest::ExpectButtonTextsClearFrames(*page, 3);
        mptest::SaveScreenshot(frame, "frame_default_size_" + std::to_string(i));
    }
    tabs->setCurrentIndex(0);
    QWidget* statusBar = tabs->widget(0)->findChild<QWidget*>("statusBar");
    if (statusBar) {
        EXPECT_LE(statusBar->geometry().bottom(), tabs->widget(0)->height());
        EXPECT_LE(statusBar->geometry().right(), tabs->widget(0)->width());
    }

    // A larger window gives the port list the room.
    QTableWidget* list = tabs->widget(0)->findChild<QTableWidget*>("portList");
    ASSERT_NE(nullptr, list);
    const QSize listBefore = list->size();
    frame.resize(frame.size() + QSize(200, 100));
    QApplication::processEvents();
    EXPECT_EQ(listBefore + QSize(200, 100), list->size());
}

// At the window's default size the production page's port list shows a signed QC run's verdict
// whole in Status, and still every other text of the run whole, Serial and Bad Block in view.
TEST_F(TextFitTest, PortListShowsTheSignedQcVerdictWholeBesideTheRunsTexts) {
    CMainFrameDlg frame;
    ASSERT_TRUE(frame.OnInitDialog());
    frame.show();
    QApplication::processEvents();
    auto* list = frame.Tabs()->PageAt(0)->findChild<CColorListCtrl*>("portList");
    ASSERT_NE(nullptr, list);
    const struct {
        int logical;
        const char* text;
    } cells[] = {
        {COL_STATUS, "QC Pass!  Firmware: SB4810A1"},
        {COL_CAPACITY, "244198 MB"},
        {COL_SERIAL, "AA000000000000000016"},
        {COL_FLASH, "KIOXIA"},
        {COL_BADBLOCK, "1024"},
    };
    for (int row = 0; row < list->rowCount(); ++row)
        for (const auto& cell : cells)
            list->SetItemText(row, g_ListColumnIndex[cell.logical], cell.text);
    QApplication::processEvents();
    mptest::ExpectCellsFit(*list);
    mptest::ExpectHeadersFit(*list);
    mptest::ExpectColumnInView(*list, g_ListColumnIndex[COL_SERIAL]);
    mptest::ExpectColumnInView(*list, g_ListColumnIndex[COL_BADBLOCK]);
    mptest::SaveScreenshot(frame, "port_list_signed_qc_verdict");
}

// On the smallest screen the station is used on (the test programs' 1280x800 screen) the
// window opens inside the screen's free area and every control of every page can be reached,
// scrolled into view where a page needs more than the window.
TEST_F(TextFitTest, FrameFitsTheScreenAndEveryControlCanBeReached) {
    CMainFrameDlg frame;
    ASSERT_TRUE(frame.OnInitDialog());
    frame.show();
    QApplication::processEvents();
    const QRect screen = frame.screen()->availableGeometry();
    ASSERT_EQ(QSize(1280, 800), screen.size());
    EXPECT_LE(frame.frameGeometry().width(), screen.width());
    EXPECT_LE(frame.frameGeometry().height(), screen.height());
    CMainTabCtrl* tabs = frame.Tabs();
    for (int i = 0; i < tabs->count(); ++i) {
        tabs->setCurrentIndex(i);
        QApplication::processEvents();
        SCOPED_TRACE(tabs->tabText(i).toStdString());
        mptest::ExpectEveryControlReachable(frame, *tabs->PageAt(i));
    }
    // The production page needs no scrolling: Start, Quit, Scan Drive and the status bar are
    // in view as the window opens.
    tabs->setCurrentIndex(0);
    QApplication::processEvents();
    QWidget* page = tabs->PageAt(0);
    for (const char* name : {"buttonStart", "buttonQuit", "buttonScan", "statusBar"}) {
        QWidget* w = page->findChild<QWidget*>(name);
        ASSERT_NE(nullptr, w) << name;
        const QRect r(w->mapTo(&frame, QPoint(0, 0)), w->size());
        EXPECT_TRUE(frame.rect().contains(r)) << name;
    }
}

}  // namespace
