// The port list driven as a page drives it: real widget, offscreen, checked on grabbed images.
#include "controls/color_list_ctrl.h"

#include <gtest/gtest.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QImage>
#include <QProgressBar>
#include <atomic>
#include <thread>
#include <vector>

#include "support/ui/screenshots.h"

namespace {

QStringList Titles(int n) {
    QStringList t;
    for (int i = 0; i < n; ++i) t << QStringLiteral("C%1").arg(i);
    return t;
}

// The number at the end of a text is the column it was made for, so a test can tell where a text
// came from after columns or rows have moved.
QStringList Cells(int n, const QString& prefix = "r") {
    QStringList t;
    for (int i = 0; i < n; ++i) t << prefix + QString::number(i);
    return t;
}

// A ten-column list, 620 pixels wide, with rows and a progress bar per row.
struct PortList {
    // The columns must exist before a row can be inserted, since a row needs one text per column,
    // and the rows before their progress bars. Failures are reported with EXPECT, because ASSERT
    // returns from the function and cannot be used in a constructor.
    explicit PortList(int rows = 4) : list(10) {
        list.resize(620, 300);
        list.SetDotFocusFrame(false);
        list.SetFontHeight(20);
        QStringList titles = Titles(10);
        QVector<uint8_t> percents(10, 10);
        EXPECT_EQ(0, list.InitColumns(&titles, &percents));
        for (int r = 0; r < rows; ++r) {
            QStringList cells = Cells(10, QStringLiteral("p%1-").arg(r + 1));
            // As an unsigned number -1 is the largest position there is; it is clamped to the end,
            // so rows are appended in order. Their texts count rows from 1 and columns from 0:
            // "p2-3" is the second row, column 3.
            list.InsertRow(&cells, static_cast<unsigned>(-1));
        }
        for (int r = 0; r < rows; ++r) list.CreateRowProgress(r);
        list.RepositionProgress();
        list.show();
    }
    // Updates still pending are applied first, then the events they cause are handled, and only
    // then is the picture taken. The viewport is grabbed, not the whole widget, so that the points
    // from visualRect match the image without the header's offset.
    QImage Grab() {
        list.FlushPending();
        QApplication::processEvents();
        return list.viewport()->grab().toImage();
    }
    // A point inside a cell away from its text (the text sits at the left).
    QPoint CellPoint(int row, int column, double fraction = 0.85) {
        QRect r = list.visualRect(list.model()->index(row, column));
        return QPoint(r.left() + static_cast<int>(r.width() * fraction), r.center().y());
    }
    CColorListCtrl list;
};

}  // namespace

TEST(ColorListCtrl, ColourTableFollowsIndicesAndFallsBackToDarkGreen) {
    QPalette pal;
    struct Case {
        int index;
        QColor color;
    } cases[] = {
        {BLACK, QColor(0, 0, 0)},
        {BLUE, QColor(0, 0, 255)},
        {RED, QColor(255, 0, 0)},
        {LIGHTBLUE, QColor(166, 202, 240)},
        {LIGHTYELLOW, QColor(243, 236, 182)},
        {26, QColor(0, 128, 0)},
        {100, QColor(0, 128, 0)},
        {-1, QColor(0, 128, 0)},
        {DEF_BACKGROUND, pal.color(QPalette::Base)},
        {DEF_TEXT, pal.color(QPalette::Text)},
    };
    // Indices on either side of the table (-1, 26, 100) give dark green, while the two DEF_ values
    // are looked up in the palette passed in.
    for (const auto& c : cases) EXPECT_EQ(c.color, ColorFromIndex(c.index, pal)) << c.index;
}

TEST(ColorListCtrl, InitColumnsChecksArgumentsAndSplitsWidth) {
    struct Case {
        int titles, percents, each;
        int expected;
    } cases[] = {
        {9, 10, 10, 2},  // fewer titles than columns
        {10, 9, 10, 3},  // fewer percentages
        {10, 10, 0, 4},  // 99 in total (set below)
    };
    for (const auto& c : cases) {
        CColorListCtrl list(10);
        list.resize(620, 200);
        QStringList titles = Titles(c.titles);
        QVector<uint8_t> percents(c.percents, 10);
        // 9 + 9 * 10 = 99, so the count is right and the sum is not. The row above also falls
        // short of 100 with 9 * 10 = 90, but gets 3: the count is checked before the sum.
        if (c.expected == 4) percents[0] = 9;
        EXPECT_EQ(c.expected, list.InitColumns(&titles, &percents));
        // A refused call leaves the list without columns, not with some of them.
        EXPECT_EQ(0, list.columnCount());
    }
    CColorListCtrl list(10);
    list.resize(620, 200);
    QStringList titles = Titles(10);
    EXPECT_EQ(1, list.InitColumns(&titles, nullptr));
    EXPECT_EQ(16, list.FontHeight());  // never set: counts as out of range
    QVector<uint8_t> percents(10, 10);
    ASSERT_EQ(0, list.InitColumns(&titles, &percents));
    ASSERT_EQ(10, list.columnCount());
    // Ten columns of 60 make 600, not the full 620: the percentages are taken of less than the
    // widget's width.
    for (int c = 0; c < 10; ++c) EXPECT_EQ(60, list.columnWidth(c));
    EXPECT_EQ(QStringLiteral("C3"), list.horizontalHeaderItem(3)->text());
}

TEST(ColorListCtrl, InsertRowClampsPositionAndRejectsWrongCellCount) {
    PortList p(3);
    QStringList cells = Cells(10, "new");
    // The result is the index the row really got. Both oversized positions end up behind the last
    // row, at 3 and then at 4.
    EXPECT_EQ(3, p.list.InsertRow(&cells, static_cast<unsigned>(-1)));
    EXPECT_EQ(4, p.list.InsertRow(&cells, 1000));
    QStringList mid = Cells(10, "mid");
    EXPECT_EQ(1, p.list.InsertRow(&mid, 1));
    // Inserting at 1 leaves row 0 alone and pushes the former row 1 down to 2.
    EXPECT_EQ("mid2", p.list.GetItemText(1, 2));
    EXPECT_EQ("p1-2", p.list.GetItemText(0, 2));
    EXPECT_EQ("p2-2", p.list.GetItemText(2, 2));
    QStringList nine = Cells(9);
    EXPECT_EQ(-1, p.list.InsertRow(&nine, 0));
    EXPECT_EQ(-1, p.list.InsertRow(nullptr, 0));
    // Three rows at the start plus three accepted ones; the two refused calls added nothing.
    EXPECT_EQ(6, p.list.rowCount());
}

TEST(ColorListCtrl, CellColoursAreDrawnPerCellAndBadArgumentsChangeNothing) {
    PortList p(3);
    // The setters take the colour first, then row and column; the getters take row and column.
    EXPECT_EQ(1, p.list.SetCellBkColor(RED, 0, 2));
    EXPECT_EQ(1, p.list.SetCellBkColor(LIGHTYELLOW, 1, 5));
    EXPECT_EQ(1, p.list.SetCellBkColor(100, 2, 3));  // out of the table: DARKGREEN
    EXPECT_EQ(1, p.list.SetCellTextColor(BLUE, 0, 2));
    // The valid columns are 0 to 9 and the valid rows 0 to 2. One step outside on either side
    // returns 0.
    EXPECT_EQ(0, p.list.SetCellTextColor(BLUE, 0, 10));
    EXPECT_EQ(0, p.list.SetCellTextColor(BLUE, 0, -1));
    EXPECT_EQ(0, p.list.SetCellBkColor(RED, 3, 0));
    EXPECT_EQ(0, p.list.SetCellBkColor(RED, -1, 0));
    EXPECT_EQ(QColor(0, 0, 255), p.list.GetCellTextColor(0, 2));
    // A cell whose text colour was not set reports the palette's text colour, while a background
    // asked for in a row that does not exist comes back black.
    EXPECT_EQ(p.list.palette().color(QPalette::Text), p.list.GetCellTextColor(0, 3));
    EXPECT_EQ(QColor(0, 0, 0), p.list.GetCellBkColor(7, 0));  // no record

    QImage img = p.Grab();
    mptest::SaveScreenshot(p.list, "color_list_cells");
    EXPECT_EQ(QColor(255, 0, 0), img.pixelColor(p.CellPoint(0, 2)));
    EXPECT_EQ(QColor(243, 236, 182), img.pixelColor(p.CellPoint(1, 5)));
    EXPECT_EQ(QColor(0, 128, 0), img.pixelColor(p.CellPoint(2, 3)));
    EXPECT_EQ(p.list.palette().color(QPalette::Base), img.pixelColor(p.CellPoint(1, 4)));
    // The blue text of cell (0, 2) is drawn on its red fill.
    QRect cell = p.list.visualRect(p.list.model()->index(0, 2));
    bool blueText = false;
    // The left half is enough, as the text starts there. One pixel of pure blue proves the text
    // colour, since the fill is red.
    for (int x = cell.left(); x < cell.center().x(); ++x)
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            blueText |= img.pixelColor(x, y) == QColor(0, 0, 255);
    EXPECT_TRUE(blueText);
}

TEST(ColorListCtrl, ProgressIsDrawnInTheCellAndFollowsColumnRemoval) {
    PortList p(2);
    // The UI thread handles no events while it joins the worker, so SetRowProgress has to return
    // without waiting for it. The value reaches the bar when Grab flushes the pending updates.
    std::thread worker([&] { p.list.SetRowProgress(0, 50); });
    worker.join();
    QImage img = p.Grab();
    mptest::SaveScreenshot(p.list, "color_list_progress");
    ASSERT_NE(nullptr, p.list.RowProgressBar(0));
    EXPECT_EQ(50, p.list.RowProgressBar(0)->value());
    // Row 0's bar is filled on its left half only; row 1's bar is empty.
    EXPECT_NE(img.pixelColor(p.CellPoint(0, 1, 0.25)), img.pixelColor(p.CellPoint(0, 1, 0.8)));
    EXPECT_EQ(img.pixelColor(p.CellPoint(1, 1, 0.25)), img.pixelColor(p.CellPoint(1, 1, 0.8)));
    // Beyond its filled part, row 0's bar must look like the empty one; this rules out a
    // difference caused by the row itself.
    EXPECT_EQ(img.pixelColor(p.CellPoint(0, 1, 0.8)), img.pixelColor(p.CellPoint(1, 1, 0.8)));

    int map[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    // The bars live in column 1, so removing it takes them away too. In the map, entry i holds the
    // place where original column i is now shown: the removed one becomes -1 and those behind it
    // drop by one.
    ASSERT_EQ(1, p.list.RemoveColumn(1, map, 10));
    EXPECT_EQ(0, p.list.ProgressBarCount());
    p.list.SetRowProgress(0, 80);  // no bar: nothing happens
    EXPECT_EQ(nullptr, p.list.RowProgressBar(0));
    const int expected[10] = {0, -1, 1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(expected[i], map[i]) << i;
}

TEST(ColorListCtrl, RemoveAndRestoreColumnKeepTheColumnMap) {
    PortList p(2);
    // RestoreColumn takes the header text from this global table. The titles differ from the "C2"
    // style used at the start, which shows where the restored one came from.
    for (int i = 0; i < 10; ++i) qsnprintf(g_ListColumnTitle[i], 32, "Title %d", i);
    int map[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
    ASSERT_EQ(1, p.list.RemoveColumn(2, map, 10));
    const int removed[10] = {0, 1, -1, 2, 3, 4, 5, 6, 7, 8};
    for (int i = 0; i < 10; ++i) EXPECT_EQ(removed[i], map[i]) << i;
    EXPECT_EQ(9, p.list.columnCount());
    EXPECT_EQ("p1-3", p.list.GetItemText(0, 2));  // texts move with their columns

    ASSERT_EQ(1, p.list.RestoreColumn(2, map, 10));
    // Column 2 gets its old place back and the entries behind it go up by one, which undoes the
    // removal exactly.
    for (int i = 0; i < 10; ++i) EXPECT_EQ(i, map[i]) << i;
    EXPECT_EQ(10, p.list.columnCount());
    EXPECT_EQ(QStringLiteral("Title 2"), p.list.horizontalHeaderItem(2)->text());
    // Removing the column dropped its texts, so it returns empty, while "p1-3" moves back to
    // column 3.
    EXPECT_EQ("", p.list.GetItemText(0, 2));
    EXPECT_EQ("p1-3", p.list.GetItemText(0, 3));

    int none[10] = {-1, -1, -1, -1, -1, -1, -1, -1, -1, -1};
    EXPECT_EQ(0, p.list.RestoreColumn(3, none, 10));  // nothing shown before it
}

TEST(ColorListCtrl, RowDeletionAndRowData) {
    PortList p(3);
    EXPECT_EQ(1, p.list.SetRowData(1, 0xABCD));
    EXPECT_EQ(0xABCDu, p.list.GetRowData(1));
    EXPECT_EQ(0, p.list.SetRowData(9, 1));
    // With three rows the last index is 2, so 3 is refused and nothing is deleted.
    EXPECT_EQ(0, p.list.DeleteRow(3));
    ASSERT_EQ(1, p.list.DeleteRow(0));
    EXPECT_EQ(0xABCDu, p.list.GetRowData(0));  // the record moved up with its row
    // Two rows are left, and the one that moved up to index 1 still has its bar.
    EXPECT_NE(nullptr, p.list.RowProgressBar(1));
    EXPECT_EQ(1, p.list.DeleteAllRows());
    EXPECT_EQ(0, p.list.rowCount());
    EXPECT_EQ(0, p.list.ProgressBarCount());
    EXPECT_EQ(1, p.list.DeleteAllRows());  // empty list
    EXPECT_EQ(nullptr, p.list.GetRowColors(0));
}

// Sixteen workers hammer their own rows while the UI thread keeps processing events: nothing
// deadlocks and the last value each worker wrote is what the list shows.
// Blanks that pad a text show nothing, in the column that cuts long texts too: a padded
// verdict that fits its cell without them is drawn whole, as the unpadded one, not cut to "...".
TEST(ColorListCtrl, PaddingBlanksDoNotCutATextInTheElideColumn) {
    PortList p(2);
    const std::string text = "QC Pass!  Firmware: S0410A0";
    // The width is measured with the list's own font, so the column below fits the text with three
    // pixels to spare.
    const int exact = QFontMetrics(p.list.font()).horizontalAdvance(QString::fromStdString(text));
    p.list.SetElideColumn(2, exact + 3);
    ASSERT_EQ(exact + 3, p.list.columnWidth(2));
    // The rectangle is taken after the column got its new width; an earlier one would crop the
    // wrong area.
    const QRect cell = p.list.visualRect(p.list.model()->index(1, 2));
    p.list.SetItemText(1, 2, text);
    // The drawing of the unpadded text is the reference: the padded one must match it pixel by
    // pixel.
    const QImage whole = p.Grab().copy(cell);
    p.list.SetItemText(1, 2, text + "  ");
    EXPECT_EQ(whole, p.Grab().copy(cell));
    // A text that does not fit is still cut.
    p.list.SetItemText(1, 2, text + "9");
    EXPECT_NE(whole, p.Grab().copy(cell));
}

TEST(ColorListCtrl, SixteenWorkersUpdateTheirRowsWithoutLosingTheFinalState) {
    PortList p(16);
    std::atomic<int> finished{0};
    std::vector<std::thread> workers;
    const int rounds = 100000;  // a few seconds of steady updates
    for (int row = 0; row < 16; ++row) {
        // The row is captured by value because the loop variable changes while the threads run.
        // Each worker writes to its own row alone, so the last value of a row does not depend on
        // the order of the threads.
        workers.emplace_back([&, row] {
            for (int i = 0; i < rounds; ++i) {
                // The remainders stay within the valid ranges: 0 to 25 for colours and 0 to 100
                // for progress. The offset of 3 keeps text and background on different indices.
                p.list.SetCellBkColor(i % 26, row, 2);
                p.list.SetCellTextColor((i + 3) % 26, row, 2);
                p.list.SetItemText(row, 2, "step " + std::to_string(i));
                p.list.SetRowProgress(row, i % 101);
            }
            // The closing values depend on the row alone, such as red, "done 3" and 15 for row 3,
            // so a lost or misplaced update shows up.
            p.list.SetCellBkColor(row % 2 ? RED : BLUE, row, 2);
            p.list.SetItemText(row, 2, "done " + std::to_string(row));
            p.list.SetRowProgress(row, row * 5);
            // Counted after the last write, so that the UI thread keeps handling events until each
            // worker has made all its calls.
            ++finished;
        });
    }
    QElapsedTimer guard;
    guard.start();
    while (finished < 16 && guard.elapsed() < 120000) QApplication::processEvents();
    for (auto& w : workers) w.join();
    QApplication::processEvents();
    QImage img = p.Grab();
    mptest::SaveScreenshot(p.list, "color_list_stress");
    for (int row = 0; row < 16; ++row) {
        EXPECT_EQ("done " + std::to_string(row), p.list.GetItemText(row, 2));
        // The text is read twice, through the list's getter and from the table item, so a value
        // that was stored but did not reach the widget is noticed.
        EXPECT_EQ(QStringLiteral("done %1").arg(row), p.list.item(row, 2)->text());
        EXPECT_EQ(row * 5, p.list.RowProgressBar(row)->value());
        EXPECT_EQ(row % 2 ? QColor(255, 0, 0) : QColor(0, 0, 255), p.list.GetCellBkColor(row, 2));
    }
}
