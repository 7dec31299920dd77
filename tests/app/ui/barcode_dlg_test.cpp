// The bar-code dialog driven as an operator with a scanner drives it: codes typed into the
// entry edit, each ended by Enter, cells clicked, Finish and Cancel pressed.
#include "app/ui/barcode_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>
#include <QTimer>
#include <cstring>

#include "app/run_globals.h"
#include "app/switch_block.h"
#include "support/station_fixture.h"
#include "support/ui/screenshots.h"

namespace {

class BarCodeDlgTest : public mptest::StationTest {
protected:
    void SetUp() override {
        StationTest::SetUp();
        ResetSwitchBlock();
        ClearPortDeviceTables();
        // Ports 1 and 3 leave a gap on purpose, so row and port numbers differ: row 1 is port 3,
        // whose hand-over buffer has index 2.
        HubConnect[1] = HubConnect[3] = 1;
        g_FoundDeviceCount = 2;
        g_BarCodeReady = 0;
        std::memset(g_BarcodeSN, 0, sizeof(g_BarcodeSN));
        std::memset(g_BarcodeWWN, 0, sizeof(g_BarcodeWWN));
    }
    // The switches and port tables are globals, so they are put back for the tests that follow.
    void TearDown() override {
        ResetSwitchBlock();
        ClearPortDeviceTables();
        StationTest::TearDown();
    }
    template <class T>
    static T* Find(QWidget& dlg, const char* name) {
        T* w = dlg.findChild<T*>(QString::fromLatin1(name));
        // A missing widget is recorded as a failure here, but the null pointer is still returned,
        // because ASSERT cannot be used in a function that returns a value.
        EXPECT_NE(nullptr, w) << name;
        return w;
    }
    static void Scan(QWidget* edit, const char* code) {
        QTest::keyClicks(edit, QString::fromLatin1(code));
        QTest::keyClick(edit, Qt::Key_Return);
    }
    // A cell that was never filled may have no item at all, and that reads as empty text.
    static QString CellText(QTableWidget* list, int row, int column) {
        QTableWidgetItem* item = list->item(row, column);
        return item ? item->text() : QString();
    }
};

TEST_F(BarCodeDlgTest, ScannedSerialAndWwnGoToTheRowsAndFinishHandsThemOver) {
    // Mode 1 asks for a serial and then a WWN for each row; the entry point test below uses mode 0
    // for serials alone.
    CBarCodeDlg dlg(1);
    dlg.show();
    auto* edit = Find<QLineEdit>(dlg, "editEntry");
    auto* list = Find<QTableWidget>(dlg, "listBarcode");
    EXPECT_EQ("SN / WWN :", Find<QLabel>(dlg, "labelPrompt")->text());
    ASSERT_EQ(2, list->rowCount());
    EXPECT_EQ("Port 3", CellText(list, 1, 0));

    Scan(edit, "SER-A");
    // After a serial the entry edit expects a WWN and limits itself to 16 characters.
    EXPECT_EQ(16, edit->maxLength());
    Scan(edit, "5000ABCDEF000001");
    Scan(edit, "SER-B");
    // The final Z is not a hex digit. The row stays put, so the next good code still lands on port
    // 3.
    Scan(edit, "5000ABCDEF00000Z");  // refused: asked again
    EXPECT_EQ("", edit->text());
    Scan(edit, "5000ABCDEF000003");
    EXPECT_EQ("SER-B", CellText(list, 1, 1));
    EXPECT_EQ("5000ABCDEF000003", CellText(list, 1, 2));
    // Only the refused WWN raised a box.
    ASSERT_EQ(1u, messages_.Entries().size());

    // A click on row 0's serial opens the in-place edit over that cell.
    const QRect cell = list->visualRect(list->model()->index(0, 1));
    // The click goes to the viewport because visualRect gives its rectangle in viewport
    // coordinates.
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {}, cell.center());
    auto* inPlace = Find<QLineEdit>(dlg, "editInPlace");
    ASSERT_TRUE(inPlace->isVisible());
    EXPECT_EQ(2, Find<QComboBox>(dlg, "comboPort")->currentIndex() + 1);
    Scan(inPlace, "SER-C");
    EXPECT_FALSE(inPlace->isVisible());
    // The typed text replaces SER-A whole instead of being added to it.
    EXPECT_EQ("SER-C", CellText(list, 0, 1));
    mptest::SaveScreenshot(dlg, "barcode_sn_wwn");

    // Set before Finish, which writes the log into this folder; the station's home keeps it where
    // Read can find it.
    Find<QLineEdit>(dlg, "editLogFolder")->setText(QString::fromStdString(Home()));
    QTest::mouseClick(Find<QPushButton>(dlg, "buttonFinish"), Qt::LeftButton);
    EXPECT_EQ(QDialog::Accepted, dlg.result());
    // The log is named after the first row's WWN and holds one line per connected port.
    EXPECT_EQ("Port 1: 5000ABCDEF000001\r\nPort 3: 5000ABCDEF000003\r\n",
              Read("WWN_5000ABCDEF000001.Log"));
    // The dialog was opened with show(), not through OpenBarCodeDialog, so the test makes the
    // hand-over call itself.
    HandOverBarcodes(dlg.Entry(), mp::IDOK);
    EXPECT_STREQ("SER-C", g_BarcodeSN[0]);
    EXPECT_STREQ("5000ABCDEF000003", g_BarcodeWWN[2]);
    EXPECT_EQ(1, g_BarCodeReady);
}

TEST_F(BarCodeDlgTest, EntryPointCopiesSerialsEvenAfterCancel) {
    int result = -1;
    // OpenBarCodeDialog blocks until the dialog closes, so the operator's steps are queued first
    // and run inside its event loop.
    QTimer::singleShot(0, [&] {
        auto* dlg = qobject_cast<CBarCodeDlg*>(QApplication::activeModalWidget());
        ASSERT_NE(nullptr, dlg);
        auto* edit = dlg->findChild<QLineEdit*>("editEntry");
        Scan(edit, "AAA1");
        Scan(edit, "AAA1");  // a repeat, refused
        Scan(edit, "BBB2");
        QTest::mouseClick(dlg->findChild<QPushButton*>("buttonCancel"), Qt::LeftButton);
    });
    result = OpenBarCodeDialog(nullptr, 0);
    EXPECT_EQ(QDialog::Rejected, result);
    EXPECT_STREQ("AAA1", g_BarcodeSN[0]);
    // The refused repeat used up no row, so BBB2 went to port 3, which is index 2.
    EXPECT_STREQ("BBB2", g_BarcodeSN[2]);
    ASSERT_EQ(1u, messages_.Entries().size());
    EXPECT_EQ("The input serial number is repeat", messages_.Entries()[0].text);

    // SN-and-WWN mode: Cancel hands nothing over and leaves the ready flag cleared.
    g_BarCodeReady = 1;
    QTimer::singleShot(0, [&] {
        auto* dlg = QApplication::activeModalWidget();
        ASSERT_NE(nullptr, dlg);
        Scan(dlg->findChild<QLineEdit*>("editEntry"), "ZZZ9");
        QTest::mouseClick(dlg->findChild<QPushButton*>("buttonCancel"), Qt::LeftButton);
    });
    OpenBarCodeDialog(nullptr, 1);
    EXPECT_EQ(0, g_BarCodeReady);
    // Still the serial from the first dialog; the cancelled ZZZ9 never reached the buffer.
    EXPECT_STREQ("AAA1", g_BarcodeSN[0]);
}

}  // namespace
