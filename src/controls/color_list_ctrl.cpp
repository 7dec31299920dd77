/*
 * Couples a table widget, which only the UI thread touches, with a mutex-guarded copy of its texts
 * and a colour record per row. Writes from other threads change the guarded state and queue one
 * flush, which later moves pending values into cells, bars and repaint areas. Inserting or
 * deleting rows and columns changes the widget first and the guarded vectors next, and discards
 * pending text keys that no longer fit. Cells are painted by a delegate that reads the row's
 * record; the focus frame and column lines are then drawn over them. The mutex is not recursive,
 * so a method that locks it must not be called while it is held.
 */
#include "controls/color_list_ctrl.h"

#include <QFocusEvent>
#include <QHeaderView>
#include <QMetaObject>
#include <QPainter>
#include <QPointer>
#include <QProgressBar>
#include <QScrollBar>
#include <QStyleOptionFocusRect>
#include <QStyledItemDelegate>
#include <QThread>
#include <algorithm>
#include <cstdlib>
#include <numeric>

#include "controls/text_fit.h"

// Zero-filled at start, so a title that nobody has set reads as an empty caption.
char g_ListColumnTitle[10][32] = {};

// Palette roles are resolved on each call, so a palette change shows at the next paint. Other
// indices count from BLACK into the table: BLACK + 4 gives entry 4, pure red.
QColor ColorFromIndex(int index, const QPalette& palette) {
    // The order must match the colour constants from BLACK to LIGHTYELLOW, because the position in
    // the table is the only link between them.
    static const mp::ColorRef kFixed[] = {
        mp::Rgb(0, 0, 0),       mp::Rgb(0, 0, 255),     mp::Rgb(0, 255, 0),
        mp::Rgb(0, 255, 255),   mp::Rgb(255, 0, 0),     mp::Rgb(255, 0, 255),
        mp::Rgb(255, 255, 0),   mp::Rgb(255, 255, 255), mp::Rgb(0, 0, 128),
        mp::Rgb(0, 128, 0),     mp::Rgb(0, 128, 128),   mp::Rgb(128, 0, 0),
        mp::Rgb(128, 0, 128),   mp::Rgb(128, 128, 0),   mp::Rgb(128, 128, 128),
        mp::Rgb(192, 192, 192), mp::Rgb(166, 202, 240), mp::Rgb(255, 251, 240),
        mp::Rgb(160, 160, 164), mp::Rgb(243, 236, 182),
    };
    // The colour group is named outright, Active or Inactive, so the result does not depend on
    // whether the window is active at the moment.
    switch (index) {
        case DEF_BACKGROUND:
            return palette.color(QPalette::Active, QPalette::Base);
        case DEF_TEXT:
            return palette.color(QPalette::Active, QPalette::Text);
        case DEF_SELBACKGROUND:
            return palette.color(QPalette::Active, QPalette::Highlight);
        case DEF_SELTEXT:
            return palette.color(QPalette::Active, QPalette::HighlightedText);
        case DEF_DESELBACKGROUND:
            return palette.color(QPalette::Inactive, QPalette::Highlight);
        case DEF_DESELTEXT:
            return palette.color(QPalette::Inactive, QPalette::WindowText);
        default:
            break;
    }
    if (index >= BLACK && index <= LIGHTYELLOW) return QColorOf(kFixed[index - BLACK]);
    return QColorOf(mp::Rgb(0, 128, 0));
}

// A negative count becomes zero, which leaves a record where every column is out of range and
// reads return the defaults.
CRowColors::CRowColors(int columns)
    : bk_(new std::atomic<int>[std::max(columns, 0)]),
      fg_(new std::atomic<int>[std::max(columns, 0)]),
      count_(std::max(columns, 0)) {
    // A new array of atomics cannot be relied on to hold useful values, so each element is set
    // before the record is shared.
    for (int i = 0; i < count_; ++i) {
        bk_[i] = DEF_BACKGROUND;
        fg_[i] = DEF_TEXT;
    }
}

// Only the column is checked. Any colour index is stored as it is, since ColorFromIndex has a
// result for unknown numbers too.
int CRowColors::SetBkColor(int colorIndex, int column) {
    if (column < 0 || column >= count_) return 0;
    bk_[column] = colorIndex;
    return 1;
}

int CRowColors::SetTextColor(int colorIndex, int column) {
    if (column < 0 || column >= count_) return 0;
    fg_[column] = colorIndex;
    return 1;
}

// The load is atomic and takes no lock, so painting can read a colour while a worker changes it.
int CRowColors::BkIndex(int column) const {
    return column >= 0 && column < count_ ? bk_[column].load() : int(DEF_BACKGROUND);
}

int CRowColors::TextIndex(int column) const {
    return column >= 0 && column < count_ ? fg_[column].load() : int(DEF_TEXT);
}

// Paints every cell itself: the row's drawing mode decides between the per-cell colours and
// the selection colours, and text goes left-aligned on one line into the inner cell.
class ColorListDelegate : public QStyledItemDelegate {
public:
    explicit ColorListDelegate(CColorListCtrl* list) : QStyledItemDelegate(list), list_(list) {}

    // Mode 1 is the focused row and 2 another selected row, both in a focused list; 3 uses the
    // cell's own colours; 4 is a selected row in a list without focus. For example, a selected row
    // turns from 2 to 4 when focus leaves and showSelAlways_ is on, but to 3 when it is off.
    void paint(QPainter* painter, const QStyleOptionViewItem& option,
               const QModelIndex& index) const override {
        const int row = index.row();
        const int column = index.column();
        // From here on the display setters repaint at once; before the first paint they only store
        // their value.
        list_->drawn_ = true;
        // The shared pointer keeps the record alive for the whole paint. InsertRow adds the table
        // row before its record, and a cell painted in between is left blank.
        auto record = list_->Record(row);
        if (!record) return;
        const QPalette& pal = list_->palette();
        const bool listFocused = list_->hasFocus();
        const bool selected = list_->selectionModel()->isRowSelected(row, QModelIndex());
        const bool shownSelected = selected && (listFocused || list_->showSelAlways_);
        const bool rowFocused = list_->currentIndex().row() == row;
        int mode;
        if (!listFocused) {
            mode = shownSelected ? 4 : 3;
        } else if (rowFocused) {
            mode = 1;
        } else {
            mode = shownSelected ? 2 : 3;
        }
        QColor fill, text;
        if (mode == 3) {
            fill = ColorFromIndex(record->BkIndex(column), pal);
            text = ColorFromIndex(record->TextIndex(column), pal);
        } else if (mode == 4) {
            fill = ColorFromIndex(DEF_DESELBACKGROUND, pal);
            text = ColorFromIndex(DEF_DESELTEXT, pal);
        } else {
            fill = ColorFromIndex(DEF_SELBACKGROUND, pal);
            text = ColorFromIndex(DEF_SELTEXT, pal);
        }
        // The painter is shared with the other cells, so pen, brush and font are put back at the
        // end.
        painter->save();
        const QRect cell = option.rect;
        painter->fillRect(cell, fill);
        if (mode == 3 && list_->cellFrames_) {
            painter->setPen(QColor(Qt::black));
            painter->setBrush(Qt::NoBrush);
            // A one-pixel outline reaches one pixel beyond the rectangle's width and height; the
            // adjustment keeps it inside the cell.
            painter->drawRect(cell.adjusted(0, 0, -1, -1));
        }
        painter->setPen(text);
        painter->setFont(list_->font());
        // One pixel inside on the left and right; the row is exactly as tall as the font's
        // letters, so the text takes its whole height.
        const QRect inner = cell.adjusted(1, 0, -1, 0);
        QString shown = index.data(Qt::DisplayRole).toString();
        if (column == list_->elideColumn_) {
            // Blanks that pad a text show nothing: only what is drawn needs the room.
            while (shown.endsWith(QLatin1Char(' '))) shown.chop(1);
            // In a cell 100 pixels wide the inner part is 98, and the text is cut to fit 97.
            shown = painter->fontMetrics().elidedText(shown, Qt::ElideRight, inner.width() - 1);
        }
        painter->drawText(inner, Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shown);
        painter->restore();
    }

private:
    // The list is also the delegate's QObject parent and so deletes it.
    CColorListCtrl* list_;
};

// Creates no columns: columnCount_ is the number InitColumns and InsertRow check their arguments
// against. It stays the same when columns are later removed or restored, while columnCount()
// follows the live table.
CColorListCtrl::CColorListCtrl(int columnCount, QWidget* parent)
    : QTableWidget(parent), columnCount_(columnCount) {
    setItemDelegate(new ColorListDelegate(this));
    setShowGrid(false);
    setSelectionBehavior(QAbstractItemView::SelectRows);
    setSelectionMode(QAbstractItemView::ExtendedSelection);
    setEditTriggers(QAbstractItemView::NoEditTriggers);
    setWordWrap(false);
    // With per-pixel scrolling horizontalOffset() is in pixels, which paintEvent relies on to
    // place the frame and the column lines.
    setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
    verticalHeader()->hide();
    // Without this the header could hold rows at its own minimum height, above what a small font
    // needs.
    verticalHeader()->setMinimumSectionSize(1);
    horizontalHeader()->setDefaultAlignment(Qt::AlignCenter);
    horizontalHeader()->setHighlightSections(false);
    setFrameShape(QFrame::Box);
    connect(horizontalScrollBar(), &QScrollBar::valueChanged, this,
            [this] { RepositionProgress(); });
    connect(horizontalHeader(), &QHeaderView::sectionResized, this,
            [this] { RepositionProgress(); });
}

// Rows and bars go while the mutex, the maps and the vectors still exist; DeleteRow uses all of
// them.
CColorListCtrl::~CColorListCtrl() { DeleteAllRows(); }

// repaint() draws before it returns, whereas update() alone would wait for the event loop.
void CColorListCtrl::RedrawAll() {
    viewport()->update();
    viewport()->repaint();
}

void CColorListCtrl::SetDotFocusFrame(bool on) {
    dotFocusFrame_ = on;
    if (drawn_) RedrawAll();
}

void CColorListCtrl::SetGridLines(bool on) {
    gridLines_ = on;
    if (drawn_) RedrawAll();
}

void CColorListCtrl::SetCellFrames(bool on) {
    cellFrames_ = on;
    if (drawn_) RedrawAll();
}

void CColorListCtrl::SetShowSelAlways(bool on) {
    showSelAlways_ = on;
    if (drawn_) RedrawAll();
}

int CColorListCtrl::RowHeightNeeded() const {
    // A font's pixel size is its em, not the height of its letters: with descenders ("y",
    // ",") and accents the letters need ascent and descent, a few pixels more.
    const QFontMetrics metrics(font());
    // With an ascent of 13 and a descent of 3 the row is 16 pixels high. The lower bound of 1
    // keeps the height positive.
    return std::max(1, metrics.ascent() + metrics.descent());
}

// The sign is ignored for the font, so -16 and 16 both give 16 pixels, and 0 gives 1. The value is
// stored as passed, and InitColumns replaces a negative one, or one above 28, with 16.
void CColorListCtrl::SetFontHeight(int height) {
    fontHeight_ = height;
    // The rows are as tall as the font's letters: nothing is added around the text.
    QFont f(QStringLiteral("MS Sans Serif"));
    f.setStyleHint(QFont::SansSerif);
    f.setWeight(QFont::Normal);
    f.setPixelSize(std::max(1, std::abs(height)));
    // Must come before the row heights, because RowHeightNeeded measures the font now set on the
    // list.
    setFont(f);
    verticalHeader()->setDefaultSectionSize(RowHeightNeeded());
    for (int r = 0; r < rowCount(); ++r) setRowHeight(r, RowHeightNeeded());
    FitColumnsToTexts();
}

// All arguments are checked before the first column is inserted, so an error code means that no
// column was added. The font height may already have been set by then.
int CColorListCtrl::InitColumns(const QStringList* titles, const QVector<uint8_t>* percents) {
    if (fontHeight_ < 0 || fontHeight_ > 28) SetFontHeight(16);
    if (!titles || !percents) return 1;
    if (titles->size() != columnCount_) return 2;
    if (percents->size() != columnCount_) return 3;
    int sum = 0;
    for (uint8_t p : *percents) sum += p;
    if (sum != 100) return 4;
    // Example: a list 420 pixels wide has 400 to share, so a column of 25 percent gets 100. The
    // division drops fractions.
    const int usable = width() - 20;
    for (int i = 0; i < columnCount_; ++i) {
        InsertColumn(i, titles->at(i), (*percents)[i] * usable / 100);
    }
    return 0;
}

// A position past the end appends; a negative one is refused. Rows already present get an empty
// text in the new column.
int CColorListCtrl::InsertColumn(int position, const QString& heading, int width) {
    if (position < 0) return -1;
    position = std::min(position, columnCount());
    insertColumn(position);
    auto* header = new QTableWidgetItem(heading);
    header->setTextAlignment(Qt::AlignCenter);
    setHorizontalHeaderItem(position, header);
    setColumnWidth(position, width);
    // The elide column keeps its identity, not its number: with column 4 eliding, an insertion at
    // 2 makes it 5.
    if (elideColumn_ >= position) ++elideColumn_;
    std::lock_guard<std::mutex> g(lock_);
    for (auto& row : texts_) {
        row.insert(row.begin() + std::min<size_t>(position, row.size()), std::string());
    }
    // The keys hold list positions that have just shifted, and FlushPending uses them on texts_
    // without a range check.
    dirtyText_.clear();
    return position;
}

int CColorListCtrl::DeleteColumn(int position) {
    if (position < 0 || position >= columnCount()) return 0;
    removeColumn(position);
    // Deleting the elide column turns eliding off. Deleting one before it moves the number down,
    // for example from 4 to 3.
    if (elideColumn_ == position) {
        elideColumn_ = -1;
    } else if (elideColumn_ > position) {
        --elideColumn_;
    }
    std::lock_guard<std::mutex> g(lock_);
    for (auto& row : texts_) {
        if (position < static_cast<int>(row.size())) row.erase(row.begin() + position);
    }
    dirtyText_.clear();
    return 1;
}

// The number of texts must equal the constructor's column count, even while some columns are
// hidden. The return value is the row actually used, which is lower than the argument when that
// lay past the end.
int CColorListCtrl::InsertRow(const QStringList* texts, unsigned position) {
    if (!texts || texts->size() != columnCount_) return -1;
    const unsigned count = static_cast<unsigned>(rowCount());
    if (position > count) position = count;
    const int row = static_cast<int>(position);
    insertRow(row);
    setRowHeight(row, RowHeightNeeded());
    // Sized by the live columns: surplus texts are not stored, and a live column without a text
    // gets an empty one.
    std::vector<std::string> rowTexts(columnCount());
    for (int c = 0; c < columnCount(); ++c) {
        const QString text = c < texts->size() ? texts->at(c) : QString();
        ShowText(row, c, text);
        rowTexts[c] = text.toStdString();
    }
    if (selectionModel()) {
        selectionModel()->select(model()->index(row, 0),
                                 QItemSelectionModel::Deselect | QItemSelectionModel::Rows);
    }
    {
        // The lock covers only the vectors, so workers do not wait for the cell work above. Record
        // and texts go in together and keep the same row number.
        std::lock_guard<std::mutex> g(lock_);
        records_.insert(records_.begin() + row, std::make_shared<CRowColors>(columnCount_));
        texts_.insert(texts_.begin() + row, std::move(rowTexts));
        dirtyText_.clear();
    }
    // Bars below the new row keep their row numbers' cells.
    std::map<int, QProgressBar*> moved;
    // Rebuilt in a second map, since map keys cannot be changed in place. Bars at 0, 1 and 2 move
    // to 0, 2 and 3 when a row is inserted at 1.
    for (auto& [r, bar] : bars_) moved[r >= row ? r + 1 : r] = bar;
    bars_.swap(moved);
    return row;
}

// Does nothing for a row that already has a bar, so repeated calls are harmless to its value.
void CColorListCtrl::CreateRowProgress(int row) {
    if (row < 0 || row >= rowCount() || bars_.count(row)) return;
    auto* bar = new QProgressBar();
    bar->setObjectName(QStringLiteral("rowProgress%1").arg(row));
    bar->setRange(0, 100);
    bar->setValue(0);
    bar->setTextVisible(false);
    // The view takes ownership of the bar; bars_ keeps a plain pointer that must be dropped
    // whenever the bar leaves its cell.
    setCellWidget(row, 1, bar);
    bars_[row] = bar;
}

QProgressBar* CColorListCtrl::RowProgressBar(int row) const {
    auto it = bars_.find(row);
    return it == bars_.end() ? nullptr : it->second;
}

// The bar is taken out first, while the row number still names its cell.
int CColorListCtrl::DeleteRow(int row) {
    if (row < 0 || row >= rowCount()) return 0;
    auto bar = bars_.find(row);
    if (bar != bars_.end()) {
        removeCellWidget(row, 1);
        bars_.erase(bar);
    }
    removeRow(row);
    {
        std::lock_guard<std::mutex> g(lock_);
        if (row < static_cast<int>(records_.size())) records_.erase(records_.begin() + row);
        if (row < static_cast<int>(texts_.size())) texts_.erase(texts_.begin() + row);
        dirtyText_.clear();
        // Pending positions are keyed by row number, and after the removal the old numbers could
        // reach another row's bar.
        pendingProgress_.clear();
    }
    std::map<int, QProgressBar*> moved;
    // The reverse of the shift in InsertRow: with row 1 deleted, bars at 0, 2 and 3 become 0, 1
    // and 2.
    for (auto& [r, b] : bars_) moved[r > row ? r - 1 : r] = b;
    bars_.swap(moved);
    return 1;
}

// Clearing bars_ first spares each DeleteRow call the search and the shifting of bars. The columns
// stay.
int CColorListCtrl::DeleteAllRows() {
    for (auto& [row, bar] : bars_) removeCellWidget(row, 1);
    bars_.clear();
    while (rowCount() > 0) DeleteRow(0);
    return 1;
}

void CColorListCtrl::RepositionProgress() {
    // The bars are cell widgets, so the view keeps them on their cells; a full repaint keeps
    // the grid lines in step after a divider drag or a horizontal scroll.
    for (auto& [row, bar] : bars_) bar->update();
    viewport()->update();
}

// With map {0, 1, 2, 3}, removing logical column 2 deletes list position 2 and leaves {0, 1, -1,
// 2}. A column that is already hidden has a negative position, which DeleteColumn refuses, so the
// result is 0.
int CColorListCtrl::RemoveColumn(int logical, int* map, int count) {
    if (!map || logical < 0 || logical >= count) return 0;
    // Logical column 1 carries the progress bars, the same column number that CreateRowProgress
    // uses.
    if (logical == 1) {
        // Taking a cell widget out of the view does not delete it: without the delete the
        // bars would stay on screen, piled up in the list's corner.
        for (auto& [row, bar] : bars_) {
            removeCellWidget(row, 1);
            QPointer<QProgressBar> gone(bar);
            if (gone) {
                // deleteLater waits for the event loop, so hiding takes the bar off the screen at
                // once.
                gone->hide();
                gone->deleteLater();
            }
        }
        bars_.clear();
    }
    if (!DeleteColumn(map[logical])) return 0;
    map[logical] = -1;
    // Hidden columns are lowered too, from -1 to -2 for example; any negative number still means
    // hidden.
    for (int i = logical + 1; i < count; ++i) map[i] -= 1;
    return 1;
}

// Walks left from the column to the nearest one that is shown and inserts behind it. With {0, 1,
// -1, 2} and logical column 2 it finds position 1, inserts at 2 and ends with {0, 1, 2, 3}.
// Logical column 0 has nothing to its left, so it returns 0.
int CColorListCtrl::RestoreColumn(int logical, int* map, int count) {
    if (!map || logical < 0 || logical >= count) return 0;
    int j = logical;
    while (j >= 0 && !(map[j] >= 0 && map[j] < logical)) --j;
    if (j < 0) return 0;
    const QString title =
        logical < 10 ? QString::fromLocal8Bit(g_ListColumnTitle[logical]) : QString();
    // The column comes back with width 0 and empty texts; the caller has to size and refill it.
    const int pos = InsertColumn(map[j] + 1, title, 0);
    if (pos < 0) return 0;
    map[logical] = pos;
    for (int i = logical + 1; i < count; ++i) {
        // The test leaves the negative entries of hidden columns alone, so they cannot climb back
        // to a valid position.
        if (map[i] > 0) map[i] += 1;
    }
    return 1;
}

// Only widens. With a current width of 80, contents of 60 and a heading of 90 the results to
// compare are 80, 65 and 95, so the column becomes 95.
void CColorListCtrl::AutoSizeColumn(int column) {
    if (column < 0 || column >= columnCount()) return;
    const int current = columnWidth(column);
    const int contents = sizeHintForColumn(column) + 5;
    const int withHeader = std::max(contents, horizontalHeader()->sectionSizeHint(column) + 5);
    setColumnWidth(column, std::max({0, current, contents, withHeader}));
}

void CColorListCtrl::AutoSizeColumns(const int* columns, int count) {
    for (int i = 0; columns && i < count; ++i) {
        const int c = columns[i];
        // Column 0 is skipped along with numbers out of range, so it keeps its width.
        if (c <= 0 || c >= columnCount()) continue;
        const int contents = sizeHintForColumn(c) + 10;
        const int withHeader = std::max(contents, horizontalHeader()->sectionSizeHint(c) + 10);
        setColumnWidth(c, std::max({0, columnWidth(c), contents, withHeader}));
    }
}

// Changes the selection only: the current row, which carries the focus frame, stays where it is.
int CColorListCtrl::SelectRow(int row, bool on) {
    if (row < 0 || row >= rowCount()) return 0;
    selectionModel()->select(model()->index(row, 0),
                             (on ? QItemSelectionModel::Select : QItemSelectionModel::Deselect) |
                                 QItemSelectionModel::Rows);
    viewport()->update();
    return 1;
}

// Returns a shared pointer so that the record outlives a DeleteRow on the UI thread. It takes
// lock_ itself, which is why methods already holding the lock index records_ directly.
std::shared_ptr<CRowColors> CColorListCtrl::Record(int row) const {
    std::lock_guard<std::mutex> g(lock_);
    if (row < 0 || row >= static_cast<int>(records_.size())) return nullptr;
    return records_[row];
}

std::shared_ptr<CRowColors> CColorListCtrl::GetRowColors(int row) const { return Record(row); }

void CColorListCtrl::ScheduleFlush() {
    // Called with lock_ held; one queued flush serves every change made until it runs.
    if (flushQueued_) return;
    flushQueued_ = true;
    // Posts the call to the list's own thread and returns without waiting. It is found by name at
    // run time, so FlushPending must stay a slot under that name.
    QMetaObject::invokeMethod(this, "FlushPending", Qt::QueuedConnection);
}

int CColorListCtrl::SetCellBkColor(int colorIndex, int row, int column) {
    std::lock_guard<std::mutex> g(lock_);
    if (row < 0 || row >= static_cast<int>(records_.size())) return 0;
    if (!records_[row]->SetBkColor(colorIndex, column)) return 0;
    // The last flush left this vector empty, or rows have been added since; resizing adds zeros,
    // which mean clean.
    dirtyRows_.resize(records_.size());
    dirtyRows_[row] = 1;
    ScheduleFlush();
    return 1;
}

int CColorListCtrl::SetCellTextColor(int colorIndex, int row, int column) {
    std::lock_guard<std::mutex> g(lock_);
    if (row < 0 || row >= static_cast<int>(records_.size())) return 0;
    if (!records_[row]->SetTextColor(colorIndex, column)) return 0;
    dirtyRows_.resize(records_.size());
    dirtyRows_[row] = 1;
    ScheduleFlush();
    return 1;
}

// A missing row gives black, while a column outside an existing record gives the default
// background.
QColor CColorListCtrl::GetCellBkColor(int row, int column) const {
    auto r = Record(row);
    return r ? ColorFromIndex(r->BkIndex(column), palette()) : QColor(0, 0, 0);
}

QColor CColorListCtrl::GetCellTextColor(int row, int column) const {
    auto r = Record(row);
    return r ? ColorFromIndex(r->TextIndex(column), palette()) : QColor(0, 0, 0);
}

// A missing row and a stored 0 both read as 0; SetRowData tells them apart by its return value.
uint32_t CColorListCtrl::GetRowData(int row) const {
    auto r = Record(row);
    return r ? r->userData.load() : 0;
}

int CColorListCtrl::SetRowData(int row, uint32_t data) {
    auto r = Record(row);
    if (!r) return 0;
    r->userData = data;
    return 1;
}

void CColorListCtrl::SetRowProgress(int row, int position) {
    if (QThread::currentThread() == thread()) {
        if (QProgressBar* bar = RowProgressBar(row)) bar->setValue(position);
        std::lock_guard<std::mutex> g(lock_);
        // Drops an older value still waiting from a worker, which the queued flush would otherwise
        // put over this one.
        pendingProgress_.erase(row);
        return;
    }
    std::lock_guard<std::mutex> g(lock_);
    if (row < 0 || row >= static_cast<int>(records_.size())) return;
    // A later position for the same row replaces the earlier one, so a burst costs one bar update.
    pendingProgress_[row] = position;
    ScheduleFlush();
}

// The guarded copy is written first on either path, so GetItemText returns the new text even
// before the cell shows it.
int CColorListCtrl::SetItemText(int row, int column, const std::string& text) {
    const bool ui = QThread::currentThread() == thread();
    {
        std::lock_guard<std::mutex> g(lock_);
        if (row < 0 || row >= static_cast<int>(texts_.size())) return 0;
        if (column < 0 || column >= static_cast<int>(texts_[row].size())) return 0;
        texts_[row][column] = text;
        if (!ui) {
            dirtyText_[{row, column}] = true;
            ScheduleFlush();
            return 1;
        }
        // An entry queued by a worker is no longer needed, since the cell is brought up to date
        // just below.
        dirtyText_.erase({row, column});
    }
    // Runs after the lock is released, so workers do not wait for cell and column-width changes.
    ShowText(row, column, QString::fromStdString(text));
    return 1;
}

void CColorListCtrl::ShowText(int row, int column, const QString& text) {
    QTableWidgetItem* cell = item(row, column);
    if (cell) {
        cell->setText(text);
    } else {
        cell = new QTableWidgetItem(text);
        setItem(row, column, cell);
    }
    // Leaves before the width step: this column's width comes from SpreadElideColumn, not from its
    // texts.
    if (column == elideColumn_) {
        // However narrow the cell, the operator reads the whole text by pointing at it.
        cell->setToolTip(text);
        return;
    }
    if (!columnsFollowTexts_ || isColumnHidden(column)) return;
    // The cell draws its text one pixel inside, and the column line takes its last pixel;
    // blanks that pad a drive's text on the right show nothing and need no room.
    QString shown = text;
    while (shown.endsWith(QLatin1Char(' '))) shown.chop(1);
    // The 3 is one pixel of inset on each side and one for the line: a text 57 pixels wide needs a
    // column of 60.
    const int needed = QFontMetrics(font()).horizontalAdvance(shown) + 3;
    if (columnWidth(column) < needed) {
        setColumnWidth(column, needed);
        // What this column gained has to come off the elide column, or the columns behind it would
        // be pushed out of view.
        SpreadElideColumn();
    }
}

// Call it after SetColumnsFollowTexts, which sets the stretching of the last column again. A
// column out of range switches eliding off.
void CColorListCtrl::SetElideColumn(int column, int minWidth) {
    elideColumn_ = column >= 0 && column < columnCount() ? column : -1;
    elideMinWidth_ = std::max(0, minWidth);
    // The elide column takes the spare width: the last column no longer stretches.
    if (elideColumn_ >= 0) horizontalHeader()->setStretchLastSection(false);
    for (int r = 0; r < rowCount(); ++r) {
        if (QTableWidgetItem* it = elideColumn_ >= 0 ? item(r, elideColumn_) : nullptr)
            it->setToolTip(it->text());
    }
    SpreadElideColumn();
}

void CColorListCtrl::SpreadElideColumn() {
    if (elideColumn_ < 0 || elideColumn_ >= columnCount()) return;
    int others = 0;
    for (int c = 0; c < columnCount(); ++c) {
        if (c != elideColumn_ && !isColumnHidden(c)) others += columnWidth(c);
    }
    // In a view of 500 pixels with 380 taken by the others, the column gets 120. With 450 taken
    // and a minimum of 80 it gets 80, and the list scrolls sideways.
    const int width = std::max(elideMinWidth_, viewport()->width() - others);
    // Setting only a changed width avoids needless resize signals and the repaints they cause.
    if (columnWidth(elideColumn_) != width) setColumnWidth(elideColumn_, width);
}

void CColorListCtrl::SetColumnsFollowTexts(bool on) {
    columnsFollowTexts_ = on;
    // The last column takes the room the others leave, so the list has no empty strip.
    horizontalHeader()->setStretchLastSection(on);
    FitColumnsToTexts();
}

// Headings are fitted first, then each text goes through ShowText again for its width check. The
// elide column comes last, when the other widths are settled.
void CColorListCtrl::FitColumnsToTexts() {
    if (!columnsFollowTexts_) return;
    // Every heading is whole too ("Bad Block" over a narrow column reads "ad Bloc").
    for (int c = 0; c < columnCount(); ++c) {
        const int needed = HeaderWidthNeeded(this, c);
        if (c != elideColumn_ && columnWidth(c) < needed) setColumnWidth(c, needed);
    }
    for (int r = 0; r < rowCount(); ++r) {
        for (int c = 0; c < columnCount(); ++c) {
            if (const QTableWidgetItem* it = item(r, c)) ShowText(r, c, it->text());
        }
    }
    SpreadElideColumn();
}

// Reads the guarded copy and not the cell, which makes it usable from any thread; a position out
// of range gives an empty string.
std::string CColorListCtrl::GetItemText(int row, int column) const {
    std::lock_guard<std::mutex> g(lock_);
    if (row < 0 || row >= static_cast<int>(texts_.size())) return std::string();
    if (column < 0 || column >= static_cast<int>(texts_[row].size())) return std::string();
    return texts_[row][column];
}

// Takes the pending work under the lock and applies it to widgets after releasing it.
void CColorListCtrl::FlushPending() {
    std::vector<std::pair<std::pair<int, int>, std::string>> texts;
    std::map<int, int> progress;
    std::vector<uint8_t> rows;
    {
        std::lock_guard<std::mutex> g(lock_);
        for (auto& [cell, dirty] : dirtyText_) {
            (void)dirty;
            // The keys fit texts_ because each change of rows or columns clears dirtyText_ under
            // this same lock.
            texts.push_back({cell, texts_[cell.first][cell.second]});
        }
        dirtyText_.clear();
        progress.swap(pendingProgress_);
        rows.swap(dirtyRows_);
        // Reset under the same lock that empties the pending data, so a change made right
        // afterwards queues a flush of its own.
        flushQueued_ = false;
    }
    for (auto& [cell, text] : texts)
        ShowText(cell.first, cell.second, QString::fromStdString(text));
    for (auto& [row, pos] : progress) {
        // A position for a row without a bar is dropped here.
        if (QProgressBar* bar = RowProgressBar(row)) bar->setValue(pos);
    }
    for (size_t r = 0; r < rows.size(); ++r) {
        if (!rows[r]) continue;
        const QModelIndex first = model()->index(static_cast<int>(r), 0);
        QRect rect = visualRect(first);
        // Colours may have changed in any column, so the area is stretched from the first cell to
        // the full width of the view.
        rect.setLeft(0);
        rect.setRight(viewport()->width());
        viewport()->update(rect);
    }
}

void CColorListCtrl::paintEvent(QPaintEvent* event) {
    // The cells must be painted first, or their fills would cover the frame and the lines.
    QTableWidget::paintEvent(event);
    QPainter p(viewport());
    const QPalette& pal = palette();
    // The focused row's frame.
    const int current = currentIndex().row();
    if (hasFocus() && current >= 0 && current < rowCount()) {
        QRect row = visualRect(model()->index(current, 0));
        // Scrolled 30 pixels to the right with columns 400 wide in total, the frame runs from -30
        // to 369, so its ends scroll with the cells.
        row.setLeft(-horizontalOffset());
        row.setRight(-horizontalOffset() + horizontalHeader()->length() - 1);
        if (dotFocusFrame_) {
            p.setPen(QPen(ColorFromIndex(DEF_SELTEXT, pal), 1, Qt::DotLine));
            p.setBrush(Qt::NoBrush);
            p.drawRect(row.adjusted(0, 0, -1, -1));
        } else {
            QStyleOptionFocusRect opt;
            opt.initFrom(this);
            opt.rect = row;
            opt.backgroundColor = ColorFromIndex(DEF_SELBACKGROUND, pal);
            style()->drawPrimitive(QStyle::PE_FrameFocusRect, &opt, &p, this);
        }
    }
    // Vertical dotted lines after every column, from the header down to the bottom.
    if (gridLines_) {
        p.setPen(QPen(ColorFromIndex(DEF_DESELTEXT, pal), 1, Qt::DotLine));
        int x = -horizontalOffset();
        const int right = viewport()->width();
        for (int c = 0; c < columnCount(); ++c) {
            x += columnWidth(c);
            if (x >= right) break;
            // The line takes the last pixel of its column: widths of 50 and 70 put lines at 49 and
            // 119.
            p.drawLine(x - 1, 0, x - 1, viewport()->height());
        }
    }
}

void CColorListCtrl::resizeEvent(QResizeEvent* event) {
    QTableWidget::resizeEvent(event);
    // Follows the base handler so that the elide column is measured against the new view size.
    SpreadElideColumn();
    if (drawn_) viewport()->update();
    RepositionProgress();
}

// Qt may make a first cell current when an item view gains focus. If none was current before, that
// is undone with NoUpdate, which leaves the selection untouched.
void CColorListCtrl::focusInEvent(QFocusEvent* event) {
    // Taking the focus does not give a row the focus state: only a click or a key does.
    const bool hadCurrent = currentIndex().isValid();
    QTableWidget::focusInEvent(event);
    if (!hadCurrent && selectionModel()) {
        selectionModel()->setCurrentIndex(QModelIndex(), QItemSelectionModel::NoUpdate);
    }
    viewport()->update();
}

void CColorListCtrl::focusOutEvent(QFocusEvent* event) {
    QTableWidget::focusOutEvent(event);
    // Focus decides each row's drawing mode, so the whole view is repainted, not just the current
    // row.
    viewport()->update();
}
