// The "QC Test" tab with real widgets over the simulated bench: the list and the file combo,
// a scan and "QC Start" with a failing cell, and "QC Setting" with a save and a skipped save.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "app/page_globals.h"
#include "controls/color_list_ctrl.h"
#include "controls/file_chooser.h"
#include "device/device_tables.h"
#include "device/run_globals.h"
#include "device/switch_block.h"
#include "support/side_page_bench.h"
#include "support/ui/find_widget.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"
#include "tools/ui/qc_test_page_widget.h"
#include "tools/ui/qc_test_setting_dlg.h"

namespace {

using mptest::Child;

// Drives the QC Test page from outside, through mouse clicks, combo signals and the text and
// colours of its list. A test first puts setting files into the station's QC folder and, where it
// scans, loads the two-drive bench; it then builds the page, so that the file combo and row 0
// already show the chosen setting. Row 0 holds the expected values and rows 1 to 16 the ports,
// which a scan fills and QC Start judges against row 0. The setting dialog and the save chooser
// are both scripted, so no modal loop waits for a person.
constexpr const char* kBench =
    "[DRIVE1]\nSTAGE=ISP\nMODEL=QC MODEL\nSERIAL=AA000000000000000001\nCAPACITY=250069680\n"
    "[DRIVE2]\nSTAGE=ISP\nMODEL=QC MODEL\nSERIAL=AB000000000000000002\nCAPACITY=250069680\n";

// Written so that DRIVE1 passes and DRIVE2 fails on one value alone. The mask is 20 characters, AA
// and 18 of #: AA000000000000000001 fits it, AB000000000000000002 differs at the second character.
// Model and capacity agree for both drives, so a change to kBench or to this text must keep that
// single difference.
constexpr const char* kSetting =
    "[QCCHECK]\r\nITEM1=1\r\nITEM2=1\r\nITEM6=1\r\n[QCCONFIG]\r\nMODELNAME=QC MODEL\r\n"
    "SN=AA##################\r\nDISKSIZETYPE=0\r\nCAPACITY=1\r\n";

class QcTestPageUi : public mptest::SidePageBenchTest {
protected:
    // The page reads the QC folder while it is made and shown, so a test writes its setting files
    // before calling this. The fixed size gives the column and text-fit checks the same room on
    // each run.
    std::unique_ptr<QCTestPageWidget> MakePage() {
        auto page = std::make_unique<QCTestPageWidget>(nullptr, &chooser_);
        page->resize(1200, 520);
        page->show();
        return page;
    }
    static std::string Cell(QCTestPageWidget& page, int row, int column) {
        return page.List()->GetItemText(row, column);
    }
    static QComboBox* Files(QCTestPageWidget& page) { return Child<QComboBox>(page, "idc1829"); }

    // Handed to the page by pointer. As a fixture member it outlives the page, which is a local of
    // the test body. Its answer has to be set before the click that leads to a save.
    ScriptedFileChooser chooser_;
};

}  // namespace

TEST_F(QcTestPageUi, ListAndFilesAfterInitialisation) {
    // Put in reverse order and with mixed case: the combo still lists Line before zeta and starts
    // on Line.
    Put("QC/zeta.ini", "");
    Put("QC/Line.ini", kSetting);
    auto page = MakePage();
    CColorListCtrl* list = page->List();
    ASSERT_EQ(10, list->columnCount());
    // One row for the setting plus 16 ports.
    ASSERT_EQ(17, list->rowCount());
    const char* titles[] = {"Disk",      "State",      "Model Name", "Serial Number", "FW Ver.",
                            "Bad Block", "Sata Speed", "Capacity",   "NCQ",           "DRAMSize"};
    const int widths[] = {50, 120, 170, 160, 80, 80, 105, 130, 60, 130};
    for (int c = 0; c < 10; ++c) {
        EXPECT_EQ(titles[c], list->horizontalHeaderItem(c)->text().toStdString());
        // The layout's width, or more where a text the list holds needs it.
        EXPECT_LE(widths[c], list->columnWidth(c));
    }
    EXPECT_EQ("", Cell(*page, 0, 0));
    EXPECT_EQ("Port 16", Cell(*page, 16, 0));
    EXPECT_EQ(2, Files(*page)->count());
    EXPECT_EQ("Line", Files(*page)->currentText());
    EXPECT_EQ("Line.ini", Cell(*page, 0, 1));
    EXPECT_EQ("AA##################", Cell(*page, 0, 3));
    // DISKSIZETYPE=0 makes CAPACITY an IDEMA index, and index 1 is shown as 128GB. The 250069680
    // sectors of the bench drives are that same size.
    EXPECT_EQ("IDEMA-128GB", Cell(*page, 0, 7));
    EXPECT_EQ(ColorFromIndex(LIGHTYELLOW, page->palette()), list->GetCellBkColor(0, 7));

    // Another entry picked.
    Files(*page)->setCurrentIndex(1);
    // In Qt, setCurrentIndex from code does not emit activated, which stands for a pick by the
    // user, so the test emits it itself.
    emit Files(*page)->activated(1);
    EXPECT_EQ("zeta.ini", Cell(*page, 0, 1));
    // zeta.ini is empty; a model name the file lacks is shown as a dash and does not keep the one
    // from Line.ini.
    EXPECT_EQ("-", Cell(*page, 0, 2));
}

TEST_F(QcTestPageUi, ScanAndQcStartShowTheFailingCell) {
    LoadBench(kBench);
    Put("QC/line.ini", kSetting);
    auto page = MakePage();
    QTest::mouseClick(Child<QPushButton>(*page, "idc1937"), Qt::LeftButton);
    EXPECT_EQ("Ready", Cell(*page, 1, 1));
    EXPECT_EQ("Scan Drive", Child<QPushButton>(*page, "idc1937")->text().toStdString());
    EXPECT_TRUE(Child<QPushButton>(*page, "idc1936")->isEnabled());
    QTest::mouseClick(Child<QPushButton>(*page, "idc1936"), Qt::LeftButton);
    EXPECT_EQ("QC Pass", Cell(*page, 1, 1));
    EXPECT_EQ("QC Fail", Cell(*page, 2, 1));
    EXPECT_EQ("AB000000000000000002", Cell(*page, 2, 3));
    // The colour marks the cell that failed, not the row: the serial number in column 3 is red
    // while the model name in column 2, which matched, stays white.
    const QColor red = page->List()->GetCellBkColor(2, 3);
    EXPECT_EQ(red, ColorFromIndex(RED, page->palette()));
    EXPECT_EQ(ColorFromIndex(WHITE, page->palette()), page->List()->GetCellBkColor(2, 2));
    // Lets queued layout and paint work run, so that the grabbed image holds the red cell as a
    // user would see it.
    QApplication::processEvents();
    EXPECT_TRUE(mptest::HasColor(page->grab().toImage(), red));
    mptest::SaveScreenshot(*page, "qc_test_page_after_qc_start");
    mptest::ExpectTextsFit(*page);
    // Every cell whole ("Port 16", 20-character serials, the link speed), the list's width
    // used.
    mptest::ExpectCellsFit(*page->List());
    mptest::ExpectListUsesItsWidth(*page->List());
}

TEST_F(QcTestPageUi, SettingDialogSelectsTheSavedFileAndASkippedSaveKeepsTheSelection) {
    Put("QC/line.ini", kSetting);
    auto page = MakePage();
    int runs = 0;
    // Takes the place of the modal run. It gets the dialog with the page's settings already in it,
    // edits and saves, and returns the result the page acts on. Both clicks on QC Setting below go
    // through it.
    page->runSettingDialog = [&](CQCTestSettingDlg* dlg) {
        ++runs;
        dlg->OnInitDialog();
        dlg->show();
        // The page's settings arrive in the dialog.
        EXPECT_EQ("QC MODEL", Child<QLineEdit>(*dlg, "idc1825")->text().toStdString());
        Child<QLineEdit>(*dlg, "idc1825")->setText("NEW MODEL");
        QTest::mouseClick(Child<QPushButton>(*dlg, "idc2323"), Qt::LeftButton);
        return dlg->result();
    };
    chooser_.Choose(Home() + "/QC/new.line.ini");
    QTest::mouseClick(Child<QPushButton>(*page, "idc2319"), Qt::LeftButton);
    EXPECT_EQ("new.line", Files(*page)->currentText().toStdString());
    EXPECT_EQ("new.line.ini", Cell(*page, 0, 1));
    EXPECT_EQ("NEW MODEL", Cell(*page, 0, 2));

    // Back to line.ini before the second run: the lambda expects QC MODEL on entry, while
    // new.line.ini now holds NEW MODEL.
    Files(*page)->setCurrentIndex(Files(*page)->findText("line"));
    emit Files(*page)->activated(Files(*page)->currentIndex());
    // The cancelled chooser brings up the skip question, and Yes closes the dialog without a file.
    // The page then has to keep line.ini and its QC MODEL, although NEW MODEL was typed.
    messages_.SetAnswer(mp::IDYES);
    chooser_.Cancel();
    QTest::mouseClick(Child<QPushButton>(*page, "idc2319"), Qt::LeftButton);
    EXPECT_EQ(2, runs);
    EXPECT_EQ("line", Files(*page)->currentText().toStdString());
    EXPECT_EQ("line", page->Holder().selectedName);
    EXPECT_EQ("line.ini", Cell(*page, 0, 1));
    EXPECT_EQ("QC MODEL", Cell(*page, 0, 2));
}
