// The "QC Tool" tab with real widgets over the simulated bench: the list and its file combo,
// "Fix Usb Port" in fixed-port mode, QC Start, the setting dialog's saved name and the inert
// tab left by a port map that cannot be created.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "controls/color_list_ctrl.h"
#include "controls/file_chooser.h"
#include "device/device_tables.h"
#include "device/switch_block.h"
#include "platform/file_io.h"
#include "support/side_page_bench.h"
#include "support/ui/find_widget.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"
#include "tools/ui/qc_tool_page_widget.h"
#include "tools/ui/qc_tool_setting_dlg.h"

namespace {

using mptest::Child;

// Drives the QC Tool page over a simulated USB bench, in fixed-port mode and in plain mode. The
// mode comes from Setting.set, so that file, the QC files and the bench are in place before the
// page is made. Row 0 of the list holds the chosen setting and rows 1 to 8 the ports; a scan fills
// the rows and QC Start judges them against row 0. The fixture clears the port globals around the
// tests, because they outlive a page. Two tests cover a page that lacks what it needs: no setting
// file, and no place for the port map.
constexpr const char* kBench =
    "[USB]\nHC0=4\nHUB1=HC0.1:8\n"
    "[DRIVE1]\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HUB1.1\nSTAGE=ISP\nMODEL=QC MODEL\n"
    "SERIAL=AA000000000000000001\nCAPACITY=250069680\n"
    "[DRIVE2]\nATTACH=DIRECT\nBUS=USB\nUSBPATH=HUB1.2\nSTAGE=ISP\nMODEL=QC MODEL\n"
    "SERIAL=AB000000000000000002\nCAPACITY=250069680\n";

// DISKSIZETYPE=1 with CAPACITY=7 is 128GB in this tool. The QC Test tab writes the same size as
// type 0 with index 1, so setting files of the two tabs do not mean the same and must not be
// swapped. The mask lets AA000000000000000001 through and stops AB000000000000000002.
constexpr const char* kSetting =
    "[QCCHECK]\r\nITEM1=1\r\nITEM2=1\r\nITEM6=1\r\n[QCCONFIG]\r\nMODELNAME=QC MODEL\r\n"
    "SN=AA##################\r\nDISKSIZETYPE=1\r\nCAPACITY=7\r\n";

class QcToolPageUi : public mptest::SidePageBenchTest {
protected:
    void SetUp() override {
        SidePageBenchTest::SetUp();
        // The slot keys are global and would carry the ports fixed by one test into the next.
        for (int& k : g_FixedSlotKey) k = 0;
    }
    void TearDown() override {
        // Put back to 0 because Setting.set turns it on for the process; the plain-mode test
        // writes no such file and expects it off.
        g_ENABLESORTUSB = 0;
        SidePageBenchTest::TearDown();
    }
    std::unique_ptr<QCToolPageWidget> MakePage() {
        auto page = std::make_unique<QCToolPageWidget>(nullptr, &chooser_);
        page->resize(1200, 400);
        page->show();
        return page;
    }
    static std::string Cell(QCToolPageWidget& page, int row, int column) {
        return page.List()->GetItemText(row, column);
    }
    static QComboBox* Files(QCToolPageWidget& page) { return Child<QComboBox>(page, "idc1829"); }
    static void Click(QWidget& w, const char* name) {
        QTest::mouseClick(Child<QPushButton>(w, name), Qt::LeftButton);
    }

    // The page keeps a pointer to it, so it lives in the fixture and outlasts the page of a test.
    ScriptedFileChooser chooser_;
};

TEST_F(QcToolPageUi, FixedPortScanAndQcStart) {
    // Has to be written before MakePage: the page has settled its mode, and with it whether Fix
    // Usb Port is shown, by the time it is visible.
    Put("RAR_UD/Setting.set", "[FUNCTION]\r\nENABLESORTUSB=1\r\n");
    Put("QC/line.ini", kSetting);
    Put("QC/Zeta.ini", "");
    LoadBench(kBench);
    auto page = MakePage();
    CColorListCtrl* list = page->List();
    ASSERT_EQ(11, list->columnCount());
    // One setting row plus eight ports.
    ASSERT_EQ(9, list->rowCount());
    const char* titles[] = {"Disk",       "State",      "Model Name", "Serial Number",
                            "FW Version", "Bad Block",  "Sata Speed", "Capacity(MB)",
                            "DRAM Size",  "Flash Mode", "NCQ"};
    const int widths[] = {50, 140, 120, 160, 90, 80, 90, 110, 90, 90, 70};
    for (int c = 0; c < 11; ++c) {
        EXPECT_EQ(titles[c], list->horizontalHeaderItem(c)->text().toStdString());
        // The layout's width, or more where a text the list holds needs it.
        EXPECT_LE(widths[c], list->columnWidth(c));
    }
    EXPECT_EQ("Port 8", Cell(*page, 8, 0));
    EXPECT_EQ("line", Files(*page)->currentText().toStdString());
    EXPECT_EQ("line.ini", Cell(*page, 0, 1));
    // Worked out from type 1 and index 7 of line.ini, not from a drive; nothing has been scanned
    // yet.
    EXPECT_EQ("128GB", Cell(*page, 0, 7));
    EXPECT_TRUE(Child<QPushButton>(*page, "idc1873")->isVisible());

    Click(*page, "idc1873");  // "Fix Usb Port"
    // The drives sit on HUB1.1 and HUB1.2 and land on rows 1 and 2. Row 3 has no drive and gets a
    // text of its own, which QC Start later replaces with one naming the drive number.
    EXPECT_EQ("Ready!", Cell(*page, 1, 1));
    EXPECT_EQ("Ready!", Cell(*page, 2, 1));
    EXPECT_EQ("Tester not connected!", Cell(*page, 3, 1));
    EXPECT_EQ("Scan Drive", Child<QPushButton>(*page, "idc1812")->text().toStdString());
    EXPECT_TRUE(Child<QPushButton>(*page, "idc1811")->isEnabled());
    // After the scan, QC Start and QC Setting can both be used.
    EXPECT_TRUE(Child<QPushButton>(*page, "idc1813")->isEnabled());

    Click(*page, "idc1811");  // "QC Start"
    EXPECT_EQ("QC Pass", Cell(*page, 1, 1));
    // The capacity and model of DRIVE2 agree with the setting; its serial number alone fails, so
    // just that cell turns red and the model cell stays white.
    EXPECT_EQ("QC Fail", Cell(*page, 2, 1));
    EXPECT_EQ("Drive3 not connected!!", Cell(*page, 3, 1));
    EXPECT_EQ("AB000000000000000002", Cell(*page, 2, 3));
    const QColor red = list->GetCellBkColor(2, 3);
    EXPECT_EQ(red, ColorFromIndex(RED, page->palette()));
    EXPECT_EQ(ColorFromIndex(WHITE, page->palette()), list->GetCellBkColor(2, 2));
    QApplication::processEvents();
    EXPECT_TRUE(mptest::HasColor(page->grab().toImage(), red));
    mptest::SaveScreenshot(*page, "qc_tool_page_after_qc_start");
    mptest::ExpectTextsFit(*page);
    mptest::ExpectCellsFit(*list);
    mptest::ExpectListUsesItsWidth(*list);
}

TEST_F(QcToolPageUi, PlainModeHidesFixUsbPortAndTheUnusedHelpersWork) {
    Put("QC/line.ini", kSetting);
    auto page = MakePage();
    EXPECT_FALSE(Child<QPushButton>(*page, "idc1873")->isVisible());
    // Takes the bare control number, without the idc prefix that the widget's object name carries.
    page->ShowControlById(1873, true);
    EXPECT_TRUE(Child<QPushButton>(*page, "idc1873")->isVisible());
    page->EnableControlById(1811, false);
    EXPECT_FALSE(Child<QPushButton>(*page, "idc1811")->isEnabled());
    // Controls that do not exist are left alone.
    page->SetCheckById(4242, true);
    // Nothing is asserted for these calls: an id with no widget has to be passed over, and
    // following a null pointer here would crash the test.
    page->ShowControlById(4242, false);
    page->EnableControlById(4242, false);
}

TEST_F(QcToolPageUi, SettingDialogHandsBackTheListedName) {
    Put("QC/line.ini", kSetting);
    auto page = MakePage();
    // Stands in for the modal run and returns the dialog's own result. The save happens inside it,
    // at the click on idc1, so the chooser's answer is set before the page's button is clicked.
    page->runSettingDialog = [&](CQCToolSettingDlg* dlg) {
        dlg->OnInitDialog();
        dlg->show();
        // The page's selection arrives in the dialog.
        EXPECT_EQ("QC MODEL", Child<QLineEdit>(*dlg, "idc1825")->text().toStdString());
        Child<QLineEdit>(*dlg, "idc1825")->setText("NEW MODEL");
        QTest::mouseClick(Child<QPushButton>(*dlg, "idc1"), Qt::LeftButton);
        return dlg->result();
    };
    // The extension .txt is not .ini, so the file becomes abc.txt.ini. The name handed back is
    // abc.txt, which has to equal the combo entry, the file name less .ini, or the page could not
    // select it.
    chooser_.Choose(Home() + "/QC/abc.txt");
    Click(*page, "idc1813");
    EXPECT_TRUE(mp::FileExists(Home() + "/QC/abc.txt.ini"));
    EXPECT_EQ("abc.txt", Files(*page)->currentText().toStdString());
    EXPECT_EQ("abc.txt.ini", Cell(*page, 0, 1));
    EXPECT_EQ("NEW MODEL", Cell(*page, 0, 2));

    // Cancel: the selection stays.
    page->runSettingDialog = [](CQCToolSettingDlg*) { return int(QDialog::Rejected); };
    Click(*page, "idc1813");
    EXPECT_EQ("abc.txt", page->Holder().selectedName);
}

TEST_F(QcToolPageUi, NoSettingFileRefusesQcStart) {
    LoadBench(kBench);
    auto page = MakePage();
    // This fixture makes no QC folder, so the page reports that while it is made and goes on with
    // an empty selection.
    EXPECT_EQ(-1, Files(*page)->currentIndex());
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("Can't find QC Setting Folder [QC]", messages_.Entries()[0].text);
    // A scan needs no setting and works as usual. Just QC Start is refused, and the port keeps its
    // Ready! state.
    Click(*page, "idc1812");
    EXPECT_EQ("Ready!", Cell(*page, 1, 1));
    Click(*page, "idc1811");
    EXPECT_EQ("Ready!", Cell(*page, 1, 1));
    ASSERT_EQ(2u, messages_.Entries().size());
    EXPECT_EQ("ERROR", messages_.Entries()[1].caption);
    // rfind with position 0 can match at the start alone, so this tests the beginning of the
    // message and leaves its ending open.
    EXPECT_EQ(0u, messages_.Entries()[1].text.rfind("QC setting file not found", 0));
}

TEST_F(QcToolPageUi, UnwritableMapFolderLeavesAnInertTab) {
    Put("RAR_UD/Setting.set", "[FUNCTION]\r\nENABLESORTUSB=1\r\n");
    // A plain file where the drive's folder should be, so that the folder for the port map cannot
    // be created below it.
    Put("Drives/C", "not a folder");
    Put("QC/line.ini", kSetting);
    auto page = MakePage();
    // With no map, fixed ports cannot work: the page reports once, disables its four buttons and
    // the combo, and does not list the QC files, so the count is 0 although line.ini exists.
    EXPECT_TRUE(page->Inert());
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("ERROR", messages_.Entries()[0].caption);
    EXPECT_EQ("Can't create " + Home() + "/Drives/C/TYX_Port_Info", messages_.Entries()[0].text);
    for (const char* name : {"idc1811", "idc1812", "idc1813", "idc1873"})
        EXPECT_FALSE(Child<QPushButton>(*page, name)->isEnabled()) << name;
    EXPECT_FALSE(Files(*page)->isEnabled());
    EXPECT_EQ(0, Files(*page)->count());
}

}  // namespace
