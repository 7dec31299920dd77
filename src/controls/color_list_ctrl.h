// The port list: a report list with per-cell text and background colours chosen from a fixed
// colour table, an in-cell progress bar per row and vertical dotted grid lines.
//
// Threads: only the UI thread builds, resizes and destroys rows, bars and columns. Worker and
// engine threads call SetCellTextColor, SetCellBkColor, SetItemText and SetRowProgress on
// their own port's row: colour indices are stored in the row's record at once, texts and
// progress positions are kept as pending values, and one queued flush per burst brings the
// screen up to date on the UI thread. A worker never waits for the UI thread here, and the
// last value written to a cell is the one shown.
#pragma once

#include <QColor>
#include <QFont>
#include <QPalette>
#include <QStringList>
#include <QTableWidget>
#include <QVector>
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/ui_bridge.h"

class QProgressBar;

// Titles of the ten logical port-list columns (31 characters and a terminator each); the
// pages fill it before they build a list, and RestoreColumn takes a column's caption from it.
extern char g_ListColumnTitle[10][32];

// The colour of a colour index; 0..5 follow the palette at the moment of the lookup, any
// index outside 0..25 is DARKGREEN.
QColor ColorFromIndex(int index, const QPalette& palette);
inline QColor QColorOf(mp::ColorRef c) {
    return QColor(mp::RedOf(c), mp::GreenOf(c), mp::BlueOf(c));
}
inline mp::ColorRef ColorRefOf(const QColor& c) { return mp::Rgb(c.red(), c.green(), c.blue()); }

// The colour record of one row: colour indices per column and the owner's data word.
class CRowColors {
public:
    explicit CRowColors(int columns);
    virtual ~CRowColors() = default;
    // 1 for a column in 0..count-1, else 0 and nothing changes.
    int SetBkColor(int colorIndex, int column);
    int SetTextColor(int colorIndex, int column);
    // Stored index; DEF_BACKGROUND / DEF_TEXT for a column outside the record.
    int BkIndex(int column) const;
    int TextIndex(int column) const;
    int ColumnCount() const { return count_; }
    std::atomic<uint32_t> userData{0};

private:
    std::unique_ptr<std::atomic<int>[]> bk_;
    std::unique_ptr<std::atomic<int>[]> fg_;
    int count_;
};

class CColorListCtrl : public QTableWidget {
    Q_OBJECT
public:
    explicit CColorListCtrl(int columnCount, QWidget* parent = nullptr);
    ~CColorListCtrl() override;

    // Set-up (UI thread).
    void SetDotFocusFrame(bool on);
    void SetGridLines(bool on);
    void SetCellFrames(bool on);
    void SetShowSelAlways(bool on);
    void SetFontHeight(int height);
    // Columns widen to every text the list is given (never narrow), and the last column
    // takes the width the others leave.
    void SetColumnsFollowTexts(bool on);
    // One column (a list position, -1 none) whose texts never widen it: it takes the width the
    // other columns leave in the view, at least minWidth, so that the columns after it stay in
    // view. A text longer than its cell ends in "..." and the cell's tooltip holds it whole.
    void SetElideColumn(int column, int minWidth);
    int ElideColumn() const { return elideColumn_; }
    int FontHeight() const { return fontHeight_; }
    // 0 done; 1 null argument; 2 title count, 3 percentage count differs from the column
    // count; 4 percentages do not add up to 100.
    int InitColumns(const QStringList* titles, const QVector<uint8_t>* percents);
    // Index of the new row, or -1. A position past the end (unsigned, so -1 too) appends.
    int InsertRow(const QStringList* texts, unsigned position);
    void CreateRowProgress(int row);
    int DeleteRow(int row);
    int DeleteAllRows();
    void RepositionProgress();
    int InsertColumn(int position, const QString& heading, int width);
    int DeleteColumn(int position);
    // Hide and show a logical column; map holds each logical column's list position, or a
    // negative number while it is hidden.
    int RemoveColumn(int logical, int* map, int count);
    int RestoreColumn(int logical, int* map, int count);
    void AutoSizeColumn(int column);
    void AutoSizeColumns(const int* columns, int count);
    int SelectRow(int row, bool on);

    // Any thread.
    int SetCellBkColor(int colorIndex, int row, int column);
    int SetCellTextColor(int colorIndex, int row, int column);
    QColor GetCellBkColor(int row, int column) const;
    QColor GetCellTextColor(int row, int column) const;
    std::shared_ptr<CRowColors> GetRowColors(int row) const;
    uint32_t GetRowData(int row) const;
    int SetRowData(int row, uint32_t data);
    void SetRowProgress(int row, int position);
    int SetItemText(int row, int column, const std::string& text);
    std::string GetItemText(int row, int column) const;

    // UI thread: what a test or the page inspects.
    QProgressBar* RowProgressBar(int row) const;
    int ProgressBarCount() const { return static_cast<int>(bars_.size()); }
    bool HasDrawn() const { return drawn_; }
    int ColumnCount() const { return columnCount_; }
public slots:
    // Applies every pending text and progress value now (the queued flush does the same).
    void FlushPending();

public:
protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    friend class ColorListDelegate;
    void RedrawAll();
    void ScheduleFlush();
    std::shared_ptr<CRowColors> Record(int row) const;
    // Puts the text in its cell (UI thread), widening the column when it follows its texts.
    void ShowText(int row, int column, const QString& text);
    void FitColumnsToTexts();
    // The elide column's width from what the others leave of the view.
    void SpreadElideColumn();
    // The whole height of the list's font: a row is never lower.
    int RowHeightNeeded() const;

    int columnCount_;
    bool gridLines_ = true;
    bool cellFrames_ = false;
    bool dotFocusFrame_ = false;
    bool showSelAlways_ = true;
    bool drawn_ = false;
    bool columnsFollowTexts_ = false;
    int fontHeight_ = -1;
    int elideColumn_ = -1;
    int elideMinWidth_ = 0;
    std::map<int, QProgressBar*> bars_;

    // Shared with worker threads.
    mutable std::mutex lock_;
    std::vector<std::shared_ptr<CRowColors>> records_;  // by row
    std::vector<std::vector<std::string>> texts_;       // by row and list column
    std::map<std::pair<int, int>, bool> dirtyText_;
    std::map<int, int> pendingProgress_;
    std::vector<uint8_t> dirtyRows_;
    bool flushQueued_ = false;
};
