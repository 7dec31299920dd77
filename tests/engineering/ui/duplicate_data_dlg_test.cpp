// The Duplicate Data dialog: the buffer shown from a line with every column on, its own copy of
// the bytes, and its end.
#include "engineering/ui/duplicate_data_dlg.h"

#include <gtest/gtest.h>

#include <QLabel>
#include <QTest>
#include <string>
#include <vector>

#include "engineering/ui/hex_edit.h"
#include "support/ui/find_widget.h"
#include "support/ui/screenshots.h"
#include "support/ui/text_fit.h"

TEST(DuplicateDataDlg, LoadDataShowsTheBufferFromTheLine) {
    CDuplicateDataDlg dlg;
    dlg.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&dlg));
    EXPECT_EQ(QStringLiteral("Duplicate Data"), dlg.windowTitle());
    std::vector<uint8_t> data(1024);
    for (int i = 0; i < 1024; ++i) data[static_cast<size_t>(i)] = static_cast<uint8_t>(i);
    for (int i = 0; i < 64; ++i) data[static_cast<size_t>(200 + i)] = "Duplicate Data "[i % 15];
    dlg.LoadData(data.data(), 1024, 12);
    data.assign(data.size(), 0);  // the dialog keeps its own copy
    CHexEdit* view = mptest::Child<CHexEdit>(dlg, "hexView");
    ASSERT_NE(nullptr, view);
    EXPECT_EQ(192, view->Model().m_nFirstByte);
    EXPECT_EQ(192, view->Model().m_nCaretByte);
    EXPECT_EQ(1, view->Model().m_bShowAddress & view->Model().m_bShowHex &
                     view->Model().m_bShowAscii & view->Model().m_bWideAddress);
    std::vector<uint8_t> back(1024);
    EXPECT_EQ(1024, view->GetData(back.data(), 1024));
    EXPECT_EQ(0x0C, back[12]);
    // The whole text of each line fits the view, and each byte number stands over its byte's
    // two digits in the hex column.
    const CHexEditModel& m = view->Model();
    EXPECT_LE(m.m_nAsciiX + 16 * m.m_nCharWidth, view->viewport()->width());
    for (int i = 0; i < 16; ++i) {
        QLabel* caption = mptest::Child<QLabel>(dlg, ("labelColumn" + std::to_string(i)).c_str());
        ASSERT_NE(nullptr, caption) << i;
        EXPECT_EQ(QStringLiteral("%1").arg(i, 2, 16, QLatin1Char('0')).toUpper(), caption->text());
        const int digits =
            view->viewport()->mapToGlobal(QPoint(m.m_nHexX + (3 * i + 1) * m.m_nCharWidth, 0)).x();
        EXPECT_LE(std::abs(caption->mapToGlobal(caption->rect().center()).x() - digits), 2) << i;
    }
    mptest::ExpectTextsFit(dlg);
    mptest::SaveScreenshot(dlg, "duplicate_data_dlg");
    dlg.Close();
    EXPECT_FALSE(dlg.isVisible());
    EXPECT_EQ(QDialog::Rejected, dlg.result());
}
