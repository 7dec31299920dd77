// The error-code reference dialog with real widgets: the tables its buttons show, and the
// ways it ends.
#include "results/ui/error_code_define_dlg.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPushButton>
#include <QTableWidget>
#include <QTest>

#include "support/ui/find_widget.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

namespace {

using mptest::Child;

// A missing item reads as empty text, so a row without a description passes whether the dialog
// left the item out or set it blank.
QString Cell(QTableWidget* list, int row, int column) {
    QTableWidgetItem* item = list->item(row, column);
    return item ? item->text() : QString();
}

TEST(ErrorCodeDefineDlg, ButtonsSwitchTablesWithoutPilingUpRows) {
    CErrorCodeDefineDlg dlg;
    dlg.show();
    auto* list = Child<QTableWidget>(dlg, "listErrorCode");
    auto* title = Child<QLabel>(dlg, "staticTitle");
    EXPECT_EQ("Dialog", dlg.windowTitle());
    EXPECT_EQ("Main Error Code", title->text());
    EXPECT_EQ("Error Code", list->horizontalHeaderItem(0)->text());
    EXPECT_EQ("Description", list->horizontalHeaderItem(1)->text());
    EXPECT_EQ(150, list->columnWidth(0));
    EXPECT_GE(list->columnWidth(1), 680);
    EXPECT_EQ("0xF0", Cell(list, 0xF0, 0));
    EXPECT_EQ("Rivten Fail Timeout Fail", Cell(list, 0xF0, 1));
    EXPECT_EQ("", Cell(list, 0xFF, 1));
    // Each button's text whole and clear of its frame at the dialog's own size.
    QApplication::processEvents();
    mptest::ExpectTextsFit(dlg);
    mptest::ExpectButtonTextsClearFrames(dlg, 3);
    mptest::SaveScreenshot(dlg, "error_code_define_dlg");

    // The order matters: each table is shown after a different one, and the last step returns to a
    // table that was already filled once, where leftover text in the blank row 24h would be
    // caught.
    const struct {
        const char* button;
        const char* title;
        int row;
        const char* text;
    } steps[] = {
        {"buttonPretestSub", "Pretest Sub Error Code", 0x25, "PP Capacitor Fail"},
        {"buttonOtherSub", "Other Sub Error Code", 0xA7, ""},
        {"buttonCheckCidSub", "QC Check CID Sub Error Code", 0x02, "NCQ"},
        {"buttonMain", "Main Error Code", 0x01, "Create Debug Log File Fail"},
        {"buttonPretestSub", "Pretest Sub Error Code", 0x24, ""},
    };
    for (const auto& s : steps) {
        auto* button = Child<QPushButton>(dlg, s.button);
        QTest::mouseClick(button, Qt::LeftButton);
        EXPECT_EQ(s.title, title->text()) << s.button;
        // One row for each byte value, 00h to FFh, so the row index is the code itself. Appending
        // instead of refilling would give 512 rows after the first press.
        EXPECT_EQ(256, list->rowCount()) << s.button;
        EXPECT_EQ(2, list->columnCount()) << s.button;
        // The std::string makes == compare characters; two const char pointers would be compared
        // by address.
        EXPECT_EQ(std::string(s.button) == "buttonMain" ? "Error Code" : "Sub Error Code",
                  list->horizontalHeaderItem(0)->text().toStdString());
        EXPECT_EQ(s.text, Cell(list, s.row, 1)) << s.button;
        EXPECT_GE(list->columnWidth(1), 680);
    }
    EXPECT_EQ("Show Check CID Sub Error ", Child<QPushButton>(dlg, "buttonCheckCidSub")->text());
}

TEST(ErrorCodeDefineDlg, CancelEscAndEnterEndIt) {
    for (int way = 0; way < 3; ++way) {
        CErrorCodeDefineDlg dlg;
        dlg.show();
        ASSERT_TRUE(dlg.isVisible());
        if (way == 0) QTest::mouseClick(Child<QPushButton>(dlg, "buttonCancel"), Qt::LeftButton);
        if (way == 1) QTest::keyClick(&dlg, Qt::Key_Escape);
        if (way == 2) QTest::keyClick(&dlg, Qt::Key_Return);
        EXPECT_FALSE(dlg.isVisible()) << way;
        // Rejected is 0, which is also the result a new QDialog starts with, so the visibility
        // check above is what proves the dialog ended. This one rules out Enter accepting it.
        EXPECT_EQ(QDialog::Rejected, dlg.result()) << way;
    }
}

}  // namespace
